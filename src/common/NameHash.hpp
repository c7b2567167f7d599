// The hash of a name as the tables of element names use it (FNV-1a over its UTF-16 units).
#pragma once

#include <cstddef>

namespace tarnwick {

inline std::size_t hashName(const char16_t* name, std::size_t length)
{
    std::size_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= name[i];
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace tarnwick
