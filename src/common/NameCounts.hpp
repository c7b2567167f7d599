// Names with a count each, in one buffer, by open addressing over the keyed name hash; emptied in
// O(1) by moving to the next generation, and allocating nothing once grown. Names are compared
// whole: equal hashes of different names only cost a probe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "NameHash.hpp"

namespace tarnwick {

class NameCounts {
public:
    // The count of `name` after adding one to it.
    std::uint32_t add(std::u16string_view name) { return add(name, hashName(name.data(), name.size())); }

    // The same, for a caller that has the name's hashName already.
    std::uint32_t add(std::u16string_view name, std::size_t hash)
    {
        if (2 * (fUsed + 1) > fSlots.size())
            grow();
        std::size_t probes = 0;
        Slot& slot = fSlots[find(name, hash, probes)];
        fLongestProbe = std::max(fLongestProbe, probes);
        if (slot.generation == fGeneration)
            return ++slot.count;
        slot = Slot{hash, static_cast<std::uint32_t>(fTexts.size()), static_cast<std::uint32_t>(name.size()), 1,
                    fGeneration};
        fTexts.append(name);
        ++fUsed;
        return 1;
    }

    bool has(std::u16string_view name) const { return has(name, hashName(name.data(), name.size())); }

    bool has(std::u16string_view name, std::size_t hash) const
    {
        std::size_t probes = 0;
        return fUsed != 0 && fSlots[find(name, hash, probes)].generation == fGeneration;
    }

    void clear()
    {
        fUsed = 0;
        fLongestProbe = 0;
        fTexts.clear();
        if (++fGeneration == 0) {
            std::fill(fSlots.begin(), fSlots.end(), Slot{0, 0, 0, 0, 0});
            fGeneration = 1;
        }
    }

    // The most slots that one add() stepped past since clear(): a few, unless names collide.
    std::size_t longestProbe() const { return fLongestProbe; }

private:
    struct Slot {
        std::size_t hash;
        std::uint32_t offset, length, count, generation;
    };

    // The index of `name`'s slot, or of the empty slot where it would go; fSlots is never full.
    std::size_t find(std::u16string_view name, std::size_t hash, std::size_t& probes) const
    {
        const std::size_t mask = fSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask, ++probes) {
            const Slot& slot = fSlots[i];
            if (slot.generation != fGeneration ||
                (slot.hash == hash && std::u16string_view(fTexts).substr(slot.offset, slot.length) == name))
                return i;
        }
    }

    void grow()
    {
        std::vector<Slot> old(std::max<std::size_t>(16, 2 * fSlots.size()), Slot{0, 0, 0, 0, 0});
        old.swap(fSlots);
        const std::size_t mask = fSlots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.generation != fGeneration)
                continue;
            std::size_t i = slot.hash & mask;
            while (fSlots[i].generation == fGeneration)
                i = (i + 1) & mask;
            fSlots[i] = slot;
        }
    }

    std::vector<Slot> fSlots;
    std::size_t fUsed = 0;
    std::size_t fLongestProbe = 0;
    std::u16string fTexts;
    std::uint32_t fGeneration = 1;
};

} // namespace tarnwick
