// A per-thread memo of the XML library's dynamic_cast results.
#include "DynamicCastCache.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

// The library's DOM reaches the implementation behind a node's interface through dynamic_cast, at
// least five times for every node that the parse links into the tree or that a check copies. The
// C++ runtime answers each cast by walking the class graph and comparing type names, and that
// walk alone took about two thirds of a run's instructions. The answer depends only on the
// object's vtable pointer (which fixes its complete type and where the subobject lies within it)
// and on the types and hint of the cast, so it is remembered per thread, keyed by those addresses.
//
// Addresses are only good keys while their image stays loaded: a library unloaded and another
// loaded at the same place would meet a stale answer. So only casts of objects whose vtable lies
// in the XML library are remembered, with both types in the XML library or the program; both
// images are loaded before main and never unloaded, and the library is pinned besides (linked
// statically, the library is part of the program). Every other cast goes straight to the runtime.
//
// Defined in the program, this function comes before the runtime's in the search order, so the
// library's casts come here first. A miss is handed on to the runtime's own function, found with
// RTLD_NEXT, which only a shared C++ runtime has: the build refuses a static one.

namespace {

using Cast = void* (*)(const void*, const void*, const void*, std::ptrdiff_t);

struct Range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;

    // Empty ranges hold nothing; one comparison thanks to unsigned wrap-around.
    bool holds(const void* address) const { return reinterpret_cast<std::uintptr_t>(address) - begin < end - begin; }
};

struct Images {
    Cast runtime = nullptr;
    Range library; // the XML library
    Range program;
    Range extra; // see alsoRememberImageOf

    bool remembers(const void* vtable, const void* sourceType, const void* targetType) const
    {
        return (library.holds(vtable) || extra.holds(vtable)) && typeHome(sourceType) && typeHome(targetType);
    }
    bool typeHome(const void* type) const { return library.holds(type) || program.holds(type) || extra.holds(type); }
};

// From the first byte of the image's first loaded segment to the last byte of its last.
Range loadedSpan(const dl_phdr_info& info)
{
    Range span;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uintptr_t begin = info.dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        if (span.end == 0 || begin < span.begin)
            span.begin = begin;
        if (end > span.end)
            span.end = end;
    }
    return span;
}

bool isXmlLibrary(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    return std::strncmp(name, "libxerces-c", std::strlen("libxerces-c")) == 0;
}

struct Search {
    Images images;
    const char* libraryPath = nullptr;
    bool first = true;
};

struct ImageHolding {
    const void* address;
    Range span;
};

int visitImage(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    // The program comes first, whatever its name.
    if (search.first) {
        search.first = false;
        search.images.program = loadedSpan(*info);
    } else if (search.libraryPath == nullptr && info->dlpi_name != nullptr && isXmlLibrary(info->dlpi_name)) {
        search.libraryPath = info->dlpi_name;
        search.images.library = loadedSpan(*info);
    }
    return 0;
}

int findHolder(dl_phdr_info* info, std::size_t, void* data)
{
    auto& holding = *static_cast<ImageHolding*>(data);
    const Range span = loadedSpan(*info);
    if (!span.holds(holding.address))
        return 0;
    holding.span = span;
    return 1;
}

[[noreturn]] void noRuntime()
{
    static const char message[] = "tarnwick: the C++ runtime's __dynamic_cast was not found (a static C++ runtime?)\n";
    // Best effort: the process ends whatever the write does.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    std::abort();
}

Images findImages()
{
    Search search;
    ::dl_iterate_phdr(visitImage, &search);
    // Pinned, so that nobody's dlclose can take the library away while its answers are remembered.
    // Without the pin the memo stays out of the way. With no shared library at all, the library is
    // linked into the program, which stays loaded as long as the process.
    if (search.libraryPath == nullptr)
        search.images.library = search.images.program;
    else if (::dlopen(search.libraryPath, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) == nullptr)
        search.images.library = Range();
    search.images.runtime = reinterpret_cast<Cast>(::dlsym(RTLD_NEXT, "__dynamic_cast"));
    if (search.images.runtime == nullptr)
        noRuntime();
    return search.images;
}

Images& images()
{
    static Images found = findImages();
    return found;
}

thread_local tarnwick::castcache::Counts tCounts;

} // namespace

namespace tarnwick::castcache {

Counts counts() { return tCounts; }

bool active() { return images().library.end != 0; }

void alsoRememberImageOf(const void* address)
{
    ImageHolding holding{address, Range()};
    ::dl_iterate_phdr(findHolder, &holding);
    images().extra = holding.span;
}

} // namespace tarnwick::castcache

// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own name is the point.
extern "C" void* __dynamic_cast(const void* object, const void* sourceType, const void* targetType, std::ptrdiff_t hint)
{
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

    if (object == nullptr)
        return nullptr;
    const void* vtable = *static_cast<const void* const*>(object);
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(vtable) ^
                               (reinterpret_cast<std::uintptr_t>(targetType) << 7) ^
                               (reinterpret_cast<std::uintptr_t>(sourceType) << 13);
    Entry& entry = cache[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kBits)];
    auto* bytes = static_cast<char*>(const_cast<void*>(object));
    // Only casts that passed the test below are ever stored, and their addresses stay taken by
    // the same vtables and types until the process ends: a match needs no second test.
    if (entry.vtable == vtable && entry.sourceType == sourceType && entry.targetType == targetType &&
        entry.hint == hint) {
        ++tCounts.hits;
        return entry.offset == kFailed ? nullptr : bytes + entry.offset;
    }
    const Images& known = images();
    if (!known.remembers(vtable, sourceType, targetType)) {
        ++tCounts.passed;
        return known.runtime(object, sourceType, targetType, hint);
    }
    ++tCounts.misses;
    void* result = known.runtime(object, sourceType, targetType, hint);
    entry =
        Entry{vtable, sourceType, targetType, hint, result == nullptr ? kFailed : static_cast<char*>(result) - bytes};
    return result;
}
