// A library loaded and unloaded by the memo's tests. Built twice with different layouts, so that the
// second one, loaded where the first was, answers the same cast with another offset.
#include <new>

namespace {

struct PluginBase {
    virtual ~PluginBase() = default;
};

struct Padding {
    virtual ~Padding() = default;
    char bytes[TARNWICK_PLUGIN_PADDING] = {};
};

// A virtual base: the cast's hint is then the same in both builds, and only the vtable, at the same
// place in both, tells the offsets apart.
struct PluginObject : Padding, virtual PluginBase {};

PluginObject gObject;

} // namespace

extern "C" {

// The object seen through its second base, and the offset that a cast back must undo.
void* pluginObject() { return static_cast<PluginBase*>(&gObject); }
void* pluginCastBack(void* base) { return dynamic_cast<PluginObject*>(static_cast<PluginBase*>(base)); }
void* pluginExpected() { return &gObject; }
}
