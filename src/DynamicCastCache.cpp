// A per-thread memo of dynamic_cast results for the tarnwick program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <dlfcn.h>

// The library's DOM reaches the implementation behind a node's interface through dynamic_cast, at
// least five times for every node that the parse links into the tree or that a check copies. The
// C++ runtime answers each cast by walking the class graph and comparing type names, and that
// walk alone took about two thirds of a run's instructions. The answer depends only on the
// object's vtable pointer (which fixes its complete type and where the subobject lies within it)
// and on the types and hint of the cast, so it is remembered per thread. Defined in the program,
// this function comes before the runtime's in the search order, so the library's casts come here
// first; a miss is handed on to the runtime's own function.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own name is the point.
extern "C" void* __dynamic_cast(const void* object, const void* sourceType, const void* targetType, std::ptrdiff_t hint)
{
    using Cast = void* (*)(const void*, const void*, const void*, std::ptrdiff_t);
    struct Entry {
        const void* vtable;
        const void* sourceType;
        const void* targetType;
        std::ptrdiff_t hint;
        std::ptrdiff_t offset; // kFailed when the cast yields a null pointer
    };
    constexpr std::ptrdiff_t kFailed = PTRDIFF_MIN;
    constexpr unsigned kBits = 10;
    thread_local Entry cache[1u << kBits];
    static const Cast runtime = [] {
        auto* found = reinterpret_cast<Cast>(::dlsym(RTLD_NEXT, "__dynamic_cast"));
        if (found == nullptr)
            std::abort();
        return found;
    }();

    if (object == nullptr)
        return nullptr;
    const void* vtable = *static_cast<const void* const*>(object);
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(vtable) ^
                               (reinterpret_cast<std::uintptr_t>(targetType) << 7) ^
                               (reinterpret_cast<std::uintptr_t>(sourceType) << 13);
    Entry& entry = cache[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kBits)];
    auto* bytes = static_cast<char*>(const_cast<void*>(object));
    if (entry.vtable == vtable && entry.sourceType == sourceType && entry.targetType == targetType &&
        entry.hint == hint)
        return entry.offset == kFailed ? nullptr : bytes + entry.offset;
    void* result = runtime(object, sourceType, targetType, hint);
    entry =
        Entry{vtable, sourceType, targetType, hint, result == nullptr ? kFailed : static_cast<char*>(result) - bytes};
    return result;
}
