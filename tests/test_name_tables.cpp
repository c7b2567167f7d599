// The tables of names under names made to collide: names whose FNV-1a hashes (the function the
// tables once used, unkeyed) agree in their low bits, which is all an index into a table reads.
// Such names once made every new name walk one cluster: the square of their count in all.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MathTree.hpp"
#include "NameCounts.hpp"

namespace {

constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

std::uint64_t oldHash(const std::u16string& name)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char16_t unit : name) {
        hash ^= unit;
        hash *= kFnvPrime;
    }
    return hash;
}

// `count` names of six CJK letters (valid XML names) whose old hashes agree in the low 16 bits. The
// low bits of FNV-1a depend on the low bits alone, so the last letter is solved for, not searched.
std::vector<std::u16string> collidingNames(std::size_t count)
{
    constexpr std::uint16_t kTarget = 0x1234;
    std::uint64_t inverse = 1; // of the prime, modulo 2^16, by Newton's iteration (unsigned: wraps)
    for (int i = 0; i < 5; ++i)
        inverse = inverse * (2 - kFnvPrime * inverse) & 0xFFFF;
    const std::uint64_t before = kTarget * inverse & 0xFFFF;
    std::vector<std::u16string> names;
    for (std::uint64_t n = 0; names.size() < count; ++n) {
        std::u16string name;
        for (std::uint64_t rest = n, i = 0; i < 5; ++i, rest /= 1000)
            name += static_cast<char16_t>(0x4E00 + rest % 1000);
        const auto last = static_cast<char16_t>((oldHash(name) ^ before) & 0xFFFF);
        if (last < 0x4E00 || last > 0x9FFF)
            continue;
        name += last;
        names.push_back(name);
    }
    return names;
}

constexpr std::size_t kNames = 3000;
// Under a random hash at most half full, the longest probe of a few thousand names stays in the
// tens; the colliding names once made it the count of names.
constexpr std::size_t kLongestProbe = 100;

TEST(NameTables, GeneratedNamesCollideUnderTheOldHash)
{
    const std::vector<std::u16string> names = collidingNames(kNames);
    ASSERT_EQ(names.size(), kNames);
    for (const std::u16string& name : names) {
        EXPECT_EQ(oldHash(name) & 0xFFFF, oldHash(names.front()) & 0xFFFF);
        EXPECT_EQ(name.size(), 6U);
    }
}

TEST(NameTables, ElementNamesOfTheMathTree)
{
    const std::vector<std::u16string> names = collidingNames(kNames);
    tarnwick::MathTree tree;
    tarnwick::MathNode* const root = tree.addElement(nullptr, u"math", 4, 1, 1);
    for (int round = 1; round <= 2; ++round) {
        for (const std::u16string& name : names) {
            const tarnwick::MathNode* const element = tree.addElement(root, name.data(), name.size(), 1, 1);
            ASSERT_EQ(std::u16string(element->name), name);
            ASSERT_EQ(element->position, static_cast<std::uint32_t>(round));
        }
    }
    EXPECT_LT(tree.longestNameProbe(), kLongestProbe);
}

TEST(NameTables, SiblingCountsAndCellmlNames)
{
    const std::vector<std::u16string> names = collidingNames(kNames);
    tarnwick::NameCounts counts;
    for (int round = 0; round < 2; ++round) {
        for (const std::u16string& name : names) {
            EXPECT_FALSE(round == 0 && counts.has(name));
            ASSERT_EQ(counts.add(name), static_cast<std::uint32_t>(round + 1));
            EXPECT_TRUE(counts.has(name));
        }
        EXPECT_LT(counts.longestProbe(), kLongestProbe);
        EXPECT_FALSE(counts.has(u"\u4E00\u4E00\u4E00"));
    }
    counts.clear();
    EXPECT_FALSE(counts.has(names.front()));
    EXPECT_EQ(counts.add(names.front()), 1U);
}

} // namespace
