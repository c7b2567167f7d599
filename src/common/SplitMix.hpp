// A small random source that gives the same numbers on every machine: splitmix64, mapped to choices
// without the standard library's distributions, which vary by vendor. For generated documents.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : fState(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (fState += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(N)];
    }

private:
    std::uint64_t fState;
};

} // namespace tarnwick
