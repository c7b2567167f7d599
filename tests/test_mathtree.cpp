// Unit tests of the compact tree: links, positions, merged text and reuse of its memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MathTree.hpp"

using tarnwick::MathNode;
using tarnwick::MathTree;

namespace {

MathNode* element(MathTree& tree, MathNode* parent, const std::u16string& name, std::uint32_t line = 1,
                  std::uint32_t column = 1)
{
    return tree.addElement(parent, name.data(), name.size(), line, column);
}

std::u16string text(const MathNode* node) { return std::u16string(node->text, node->length); }

std::vector<const MathNode*> children(const MathNode* node)
{
    std::vector<const MathNode*> result;
    for (const MathNode* child = node->firstChild; child != nullptr; child = child->nextSibling)
        result.push_back(child);
    return result;
}

// Kind, name and data of every node, depth first, for comparing whole trees.
std::u16string dump(const MathNode* node)
{
    std::u16string result = std::u16string(1, static_cast<char16_t>(u'0' + node->kind));
    if (node->name != nullptr)
        result += node->name;
    if (node->text != nullptr)
        result += u"=" + text(node);
    result += u"[";
    for (const MathNode* child : children(node)) {
        EXPECT_EQ(child->parent, node);
        result += dump(child);
    }
    return result + u"]";
}

TEST(MathTree, LinksPositionsAndNamesAsWritten)
{
    MathTree tree;
    EXPECT_EQ(tree.root(), nullptr);
    // A comment before the root element has no parent and is not the root.
    MathNode* comment = tree.addComment(nullptr, u"c", 1);
    MathNode* math = element(tree, nullptr, u"math", 2, 3);
    EXPECT_EQ(tree.root(), math);
    EXPECT_EQ(comment->parent, nullptr);

    MathNode* first = element(tree, math, u"apply", 3, 5);
    tree.addText(math, u"\n ", 2, MathNode::Text);
    MathNode* ci = element(tree, first, u"ci");
    MathNode* other = element(tree, math, u"m:apply");
    MathNode* second = element(tree, math, u"apply", 7, 1);
    MathNode* nested = element(tree, second, u"apply");

    EXPECT_EQ(math->position, 1u);
    EXPECT_EQ(first->position, 1u);
    EXPECT_EQ(other->position, 1u); // a prefixed name is a name of its own
    EXPECT_EQ(second->position, 2u);
    EXPECT_EQ(nested->position, 1u); // counted among its own parent's children only
    EXPECT_EQ(ci->position, 1u);
    EXPECT_EQ(second->line, 7u);
    EXPECT_EQ(first->column, 5u);
    EXPECT_EQ(std::u16string(other->name), u"m:apply");
    // Equal names share one string.
    EXPECT_EQ(first->name, second->name);
    EXPECT_EQ(first->name, nested->name);

    const std::vector<const MathNode*> expected = {first, math->firstChild->nextSibling, other, second};
    EXPECT_EQ(children(math), expected);
    EXPECT_EQ(math->lastChild, second);
    EXPECT_EQ(second->nextSibling, nullptr);
    EXPECT_EQ(ci->parent, first);
    EXPECT_EQ(first->text, nullptr);
}

TEST(MathTree, AdjacentTextMergesAndCDataStandsAlone)
{
    MathTree tree;
    MathNode* cn = element(tree, nullptr, u"cn");
    tree.addText(cn, u" 1", 2, MathNode::Text);
    tree.addText(cn, u"", 0, MathNode::Text);
    tree.addText(cn, u".5 ", 3, MathNode::Text);
    tree.addText(cn, u"<&", 2, MathNode::CData);
    tree.addText(cn, u"x", 1, MathNode::CData);
    tree.addText(cn, u"e", 1, MathNode::Text);
    tree.addText(cn, u"7", 1, MathNode::Text);
    MathNode* sep = element(tree, cn, u"sep");
    tree.addText(cn, u"4", 1, MathNode::Text);
    tree.addProcessingInstruction(cn, u"t", u"d a");
    tree.addProcessingInstruction(cn, u"e", nullptr);
    tree.addComment(cn, u"", 0);

    EXPECT_EQ(dump(cn), u"0cn[1= 1.5 []2=<&[]2=x[]1=e7[]0sep[]1=4[]4t=d a[]4e=[]3=[]]");
    // Every text is terminated, also after it grew.
    for (const MathNode* child : children(cn)) {
        if (child->text != nullptr) {
            EXPECT_EQ(child->text[child->length], u'\0');
        }
    }
    EXPECT_EQ(sep->position, 1u);
}

// Text that keeps growing past the arena's blocks moves, and stays whole.
TEST(MathTree, LongTextInManyPieces)
{
    MathTree tree;
    MathNode* ci = element(tree, nullptr, u"ci");
    std::u16string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string piece = u"abcdefghij" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        // Names in between land in the same arena as the text.
        if (i % 1000 == 0)
            element(tree, ci, u"x" + piece.substr(10));
        tree.addText(ci, piece.data(), piece.size(), MathNode::Text);
        expected += piece;
        if (i % 1000 == 0)
            expected = piece;
    }
    ASSERT_EQ(ci->lastChild->kind, MathNode::Text);
    EXPECT_EQ(text(ci->lastChild), expected);
    EXPECT_EQ(ci->lastChild->text[ci->lastChild->length], u'\0');
}

// Positions hold whatever order the elements come in, and for parents with many different child names.
TEST(MathTree, PositionsInAnyOrder)
{
    MathTree tree;
    std::vector<MathNode*> elements = {element(tree, nullptr, u"r")};
    std::uint64_t state = 12345;
    const auto next = [&state](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    for (int i = 0; i < 3000; ++i) {
        // Mostly the latest element or one of its ancestors, as a parser adds them; now and then any element.
        MathNode* parent = elements.back();
        if (next(10) == 0)
            parent = elements[next(elements.size())];
        for (std::size_t up = next(3); up > 0 && parent->parent != nullptr; --up)
            parent = parent->parent;
        // The root's children take forty names, more than a parent is expected to have.
        const std::size_t names = parent == elements.front() ? 40 : 3;
        const std::u16string name = u"n" + std::u16string(1, static_cast<char16_t>(u'A' + next(names)));
        elements.push_back(element(tree, parent, name));
        if (next(4) == 0)
            tree.addText(parent, u" ", 1, MathNode::Text);
    }
    for (std::size_t i = 1; i < elements.size(); ++i) {
        const MathNode* node = elements[i];
        std::uint32_t expected = 0;
        for (const MathNode* sibling = node->parent->firstChild; sibling != node->nextSibling;
             sibling = sibling->nextSibling) {
            if (sibling->kind == MathNode::Element && std::u16string(sibling->name) == node->name)
                ++expected;
        }
        ASSERT_EQ(node->position, expected) << "element " << i;
    }
}

// A second tree of the same shape takes no more memory, and reset leaves nothing of the first behind.
TEST(MathTree, ResetKeepsTheMemoryForTheNextTree)
{
    MathTree tree;
    const auto build = [&tree](int width) {
        MathNode* math = element(tree, nullptr, u"math");
        for (int i = 0; i < width; ++i) {
            MathNode* apply = element(tree, math, u"apply");
            element(tree, apply, u"eq");
            MathNode* ci = element(tree, apply, u"ci");
            tree.addText(ci, u" V_m ", 5, MathNode::Text);
            element(tree, apply, u"cn" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
        }
        return math;
    };
    const MathNode* first = build(50000);
    const std::u16string shape = dump(first);
    const std::size_t reserved = tree.bytesReserved();
    EXPECT_GT(reserved, 50000 * sizeof(MathNode));
    EXPECT_EQ(children(first).back()->position, 50000u);

    for (int round = 0; round < 3; ++round) {
        tree.reset();
        EXPECT_EQ(tree.root(), nullptr);
        const MathNode* again = build(50000);
        EXPECT_EQ(tree.root(), again);
        EXPECT_EQ(dump(again), shape);
        EXPECT_EQ(children(again).back()->position, 50000u);
        EXPECT_EQ(tree.bytesReserved(), reserved);
    }

    // A smaller tree after reset counts positions afresh.
    tree.reset();
    const MathNode* small = build(2);
    EXPECT_EQ(children(small).back()->position, 2u);
    EXPECT_EQ(children(children(small).back()).back()->position, 1u);
    EXPECT_EQ(tree.bytesReserved(), reserved);
}

} // namespace

namespace {

// Names outlive reset() while there are few: the next tree gets the same pointers. A document of ever new
// names must not make them pile up, whatever the number of trees.
TEST(MathTree, NamesKeptAcrossTreesWhileFew)
{
    MathTree tree;
    const MathTree::Name apply = tree.name(u"apply", 5);
    const std::uint32_t generation = tree.namesGeneration();
    tree.reset();
    EXPECT_EQ(tree.name(u"apply", 5).name, apply.name);
    EXPECT_EQ(tree.namesGeneration(), generation);
    EXPECT_EQ(element(tree, nullptr, u"apply")->name, apply.name);

    std::size_t reserved = 0;
    for (int round = 0; round < 4; ++round) {
        tree.reset();
        MathNode* math = element(tree, nullptr, u"math");
        for (int i = 0; i < 5000; ++i)
            element(tree, math,
                    u"name" + std::u16string(1, static_cast<char16_t>(u'A' + round)) +
                        std::u16string(1, static_cast<char16_t>(0x4E00 + i)));
        if (round == 1)
            reserved = tree.bytesReserved();
        if (round > 1) {
            EXPECT_EQ(tree.bytesReserved(), reserved) << "round " << round;
        }
    }
    EXPECT_NE(tree.namesGeneration(), generation);
}

} // namespace
