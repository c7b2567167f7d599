// What the dynamic_cast memo tells about itself, for its tests.
#pragma once

#include <cstdint>

namespace tarnwick::castcache {

// This thread's casts since it started.
struct Counts {
    std::uint64_t hits = 0;   // answered from the memo
    std::uint64_t misses = 0; // handed to the C++ runtime, then remembered
    std::uint64_t passed = 0; // handed to the C++ runtime and not remembered: not one of the XML library's casts
};
Counts counts();

// True when the memo is linked in and remembers the XML library's casts: those of the shared
// library, pinned, or, with none loaded, those of the program that links it in.
bool active();

// Also remembers the casts of objects whose vtable lies in the image that holds `address`, which
// must stay loaded until the process ends (the program itself). Lets tests run the memo over
// class hierarchies of their own; call it before another thread casts.
void alsoRememberImageOf(const void* address);

} // namespace tarnwick::castcache
