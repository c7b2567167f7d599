// The hash of a name as the tables of names use it: SipHash-1-3 over its UTF-16 units, keyed once per
// process from the system's random source. The tables index by the low bits, which a fixed function
// lets a document collide at will (every insert then walks one cluster); with an unknown key it
// cannot. Nothing shown depends on the key: the tables are never walked in slot order for output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <sys/random.h>
#include <unistd.h>

#include "SplitMix.hpp"

namespace tarnwick {

namespace detail {

struct NameHashKey {
    std::uint64_t k0, k1;
};

inline NameHashKey randomNameHashKey()
{
    NameHashKey key{0, 0};
    // Never blocks: early in boot, before the pool is ready, the clock and the process stand in.
    if (getrandom(&key, sizeof key, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof key))
        return key;
    SplitMix mix(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<std::uint64_t>(getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(&key));
    return NameHashKey{mix.next(), mix.next()};
}

inline const NameHashKey& nameHashKey()
{
    static const NameHashKey key = randomNameHashKey();
    return key;
}

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m)
    {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

} // namespace detail

// SipHash-1-3 of the name's bytes in little-endian order, under the process's key.
inline std::size_t hashName(const char16_t* name, std::size_t length)
{
    const detail::NameHashKey& key = detail::nameHashKey();
    detail::SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
                       key.k1 ^ 0x7465646279746573ULL};
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        s.absorb(std::uint64_t{name[i]} | std::uint64_t{name[i + 1]} << 16 | std::uint64_t{name[i + 2]} << 32 |
                 std::uint64_t{name[i + 3]} << 48);
    }
    std::uint64_t last = static_cast<std::uint64_t>(2 * length) << 56;
    for (int shift = 0; i < length; ++i, shift += 16)
        last |= std::uint64_t{name[i]} << shift;
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return static_cast<std::size_t>(s.v0 ^ s.v1 ^ s.v2 ^ s.v3);
}

// Whether two names are one: their UTF-16 units compared as bytes, which is all equality asks.
inline bool sameName(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

} // namespace tarnwick
