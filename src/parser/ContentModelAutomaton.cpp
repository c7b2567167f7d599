// The automaton's size is found by building its states the way the library will, as sets of element
// references, but with nothing kept beyond the sets themselves, and stopping at the limit.
#include "ContentModelAutomaton.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <xercesc/util/QName.hpp>

namespace tarnwick {

namespace {

using xercesc::ContentSpecNode;

// What the library keeps for a state besides its set and its transitions (its set's object, its
// row of transitions and their places in its tables), in the same entries of four bytes.
constexpr std::uint64_t kStateOverhead = 32;
// The words of sets merged to build it may be this many times its size: they take time, not memory.
constexpr std::uint64_t kStepsPerEntry = 64;

// A set of element references, one bit each; the last one stands for the end of the content.
using Bits = std::vector<std::uint64_t>;

void addAll(Bits& to, const Bits& from)
{
    for (std::size_t i = 0; i < to.size(); ++i)
        to[i] |= from[i];
}

template <typename Visit>
void forEachBit(const Bits& bits, Visit visit)
{
    for (std::size_t word = 0; word < bits.size(); ++word)
        for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1)
            visit(word * 64 + static_cast<std::size_t>(__builtin_ctzll(rest)));
}

struct BitsHash {
    std::size_t operator()(const Bits& bits) const
    {
        std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
        for (const std::uint64_t word : bits) {
            hash = (hash ^ word) * 0xbf58476d1ce4e5b9ULL;
            hash ^= hash >> 31;
        }
        return static_cast<std::size_t>(hash);
    }
};

// What a part of the model contributes to its parent.
struct Part {
    bool nullable = false;
    // Its followers already loop back to its start: repeating it again adds nothing.
    bool repeated = false;
    Bits first;
    Bits last;
};

// The node kinds of a DTD's content models; the schema's variants of choice and sequence carry
// flags above these bits.
ContentSpecNode::NodeTypes kindOf(const ContentSpecNode& node)
{
    const int type = node.getType();
    if (type == ContentSpecNode::Leaf || type == ContentSpecNode::ZeroOrOne || type == ContentSpecNode::ZeroOrMore ||
        type == ContentSpecNode::OneOrMore)
        return static_cast<ContentSpecNode::NodeTypes>(type);
    if ((type & 0x0f) == ContentSpecNode::Choice || (type & 0x0f) == ContentSpecNode::Sequence)
        return static_cast<ContentSpecNode::NodeTypes>(type & 0x0f);
    // Wildcards and the rest of the schema's kinds match like an element.
    return node.getFirst() == nullptr ? ContentSpecNode::Leaf : ContentSpecNode::Sequence;
}

class Builder {
public:
    explicit Builder(std::uint64_t limit) : fLimit(limit) {}

    bool fits(const ContentSpecNode& model)
    {
        const std::vector<const ContentSpecNode*> order = postOrder(model);
        const Part whole = follow(order);
        // The end of the content follows whatever may come last.
        const std::size_t end = fNames.size();
        forEachBit(whole.last, [&](std::size_t at) { fFollow[at][end / 64] |= std::uint64_t{1} << (end % 64); });
        Bits start = whole.first;
        if (whole.nullable)
            start[end / 64] |= std::uint64_t{1} << (end % 64);
        states(std::move(start));
        return !over();
    }

private:
    // Children before parents, without recursion; numbers the element references as it goes.
    std::vector<const ContentSpecNode*> postOrder(const ContentSpecNode& model)
    {
        std::vector<const ContentSpecNode*> order;
        std::vector<std::pair<const ContentSpecNode*, bool>> pending{{&model, false}};
        std::unordered_map<std::u16string, std::size_t> nameIds;
        while (!pending.empty()) {
            auto [node, expanded] = pending.back();
            pending.pop_back();
            if (expanded || kindOf(*node) == ContentSpecNode::Leaf) {
                order.push_back(node);
                if (kindOf(*node) == ContentSpecNode::Leaf) {
                    const xercesc::QName* element = node->getElement();
                    const XMLCh* raw = element != nullptr ? element->getRawName() : nullptr;
                    const std::u16string name = raw != nullptr ? std::u16string(raw) : std::u16string();
                    fNames.push_back(nameIds.emplace(name, nameIds.size()).first->second);
                }
                continue;
            }
            pending.emplace_back(node, true);
            if (node->getSecond() != nullptr)
                pending.emplace_back(node->getSecond(), false);
            if (node->getFirst() != nullptr)
                pending.emplace_back(node->getFirst(), false);
        }
        fNameCount = nameIds.size();
        return order;
    }

    // An unambiguous model has a state per element reference at most (each state is what may follow
    // one of them), and its size is bounded by the particle limit; only more states count.
    bool over() const { return fStates > fNames.size() + 1 && (fSize > fLimit || fSteps / kStepsPerEntry > fLimit); }

    Bits none() const { return Bits((fNames.size() + 1 + 63) / 64); }

    // Which element reference may follow which, as the library computes it.
    void link(const Bits& from, const Bits& to)
    {
        forEachBit(from, [&](std::size_t at) {
            addAll(fFollow[at], to);
            fSteps += to.size();
        });
    }

    Part follow(const std::vector<const ContentSpecNode*>& order)
    {
        fFollow.assign(fNames.size(), none());
        std::vector<Part> parts;
        std::size_t nextLeaf = 0;
        for (const ContentSpecNode* node : order) {
            const ContentSpecNode::NodeTypes kind = kindOf(*node);
            if (kind == ContentSpecNode::Leaf) {
                Part leaf{false, false, none(), none()};
                const std::size_t at = nextLeaf++;
                leaf.first[at / 64] |= std::uint64_t{1} << (at % 64);
                leaf.last = leaf.first;
                parts.push_back(std::move(leaf));
                continue;
            }
            const bool binary = node->getFirst() != nullptr && node->getSecond() != nullptr;
            if (node->getFirst() == nullptr && node->getSecond() == nullptr) {
                parts.push_back({true, false, none(), none()});
                continue;
            }
            if (!binary) {
                // A unary node, or a group of one: what it holds, made optional or repeated.
                Part& inner = parts.back();
                if ((kind == ContentSpecNode::ZeroOrMore || kind == ContentSpecNode::OneOrMore) && !inner.repeated) {
                    link(inner.last, inner.first);
                    inner.repeated = true;
                }
                if (kind == ContentSpecNode::ZeroOrOne || kind == ContentSpecNode::ZeroOrMore)
                    inner.nullable = true;
                continue;
            }
            Part second = std::move(parts.back());
            parts.pop_back();
            Part& first = parts.back();
            if (kind == ContentSpecNode::Choice) {
                first.nullable = first.nullable || second.nullable;
                addAll(first.first, second.first);
                addAll(first.last, second.last);
            } else {
                link(first.last, second.first);
                if (first.nullable)
                    addAll(first.first, second.first);
                if (second.nullable)
                    addAll(second.last, first.last);
                first.last = std::move(second.last);
                first.nullable = first.nullable && second.nullable;
            }
            first.repeated = false;
        }
        return parts.empty() ? Part{true, false, none(), none()} : std::move(parts.back());
    }

    // The states reachable from the start, each a set of element references; a state's successor on
    // an element name is every reference that may follow one of its references of that name.
    void states(Bits start)
    {
        std::unordered_set<Bits, BitsHash> seen;
        std::vector<const Bits*> queue;
        const std::uint64_t perState = kStateOverhead + fNameCount + 2 * start.size();
        const auto add = [&](Bits state) {
            const auto [at, inserted] = seen.insert(std::move(state));
            if (!inserted)
                return;
            fSize += perState;
            ++fStates;
            queue.push_back(&*at);
        };
        add(std::move(start));
        std::vector<Bits> byName(fNameCount);
        std::vector<std::size_t> touched;
        const std::size_t end = fNames.size();
        for (std::size_t next = 0; next < queue.size() && !over(); ++next) {
            forEachBit(*queue[next], [&](std::size_t at) {
                if (at == end)
                    return;
                Bits& successor = byName[fNames[at]];
                if (successor.empty()) {
                    successor = none();
                    touched.push_back(fNames[at]);
                }
                addAll(successor, fFollow[at]);
                fSteps += successor.size();
            });
            for (const std::size_t name : touched)
                add(std::exchange(byName[name], Bits()));
            touched.clear();
        }
    }

    std::uint64_t fLimit;
    std::uint64_t fSize = 0;
    std::uint64_t fSteps = 0;
    std::size_t fStates = 0;
    // The element name of each reference, numbered from 0 in the order of first use.
    std::vector<std::size_t> fNames;
    std::size_t fNameCount = 0;
    std::vector<Bits> fFollow;
};

} // namespace

bool contentModelAutomatonFits(const ContentSpecNode& model, std::uint64_t limit) { return Builder(limit).fits(model); }

} // namespace tarnwick
