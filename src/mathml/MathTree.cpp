// The compact tree's arena, its table of names and the counts of names behind `position`.
#include "MathTree.hpp"
#include "NameHash.hpp"
#include "ValidatorRules.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace tarnwick {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{64} << 10;
constexpr std::size_t kFirstTableSize = 256; // a power of two

std::size_t alignUp(std::size_t value, std::size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Names kept from one tree to the next, at most; a document with more starts each tree afresh.
constexpr std::size_t kKeptNames = 2048;

// Above this many different names among one parent's children, a frame counts them in a map.
constexpr std::size_t kNarrowFrame = 16;

} // namespace

void* MathTree::Arena::allocate(std::size_t bytes, std::size_t alignment)
{
    while (fCurrent < fBlocks.size()) {
        const std::size_t start = alignUp(fUsed, alignment);
        if (start + bytes <= fBlocks[fCurrent].size) {
            fUsed = start + bytes;
            return fBlocks[fCurrent].data.get() + start;
        }
        // A block kept from an earlier tree may be too small for this request; the next may fit.
        ++fCurrent;
        fUsed = 0;
    }
    // Twice the request, so that text that keeps growing moves a logarithmic number of times.
    const std::size_t size = std::max(kBlockBytes, 2 * bytes);
    // Not zeroed: a page of the block is touched only once something is put there.
    fBlocks.push_back(Block{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size});
    fReserved += size;
    fCurrent = fBlocks.size() - 1;
    fUsed = bytes;
    return fBlocks[fCurrent].data.get();
}

bool MathTree::Arena::extend(const void* last, std::size_t oldBytes, std::size_t newBytes)
{
    if (fCurrent >= fBlocks.size())
        return false;
    // Addresses as integers: `last` may lie in another block.
    const auto data = reinterpret_cast<std::uintptr_t>(fBlocks[fCurrent].data.get());
    const auto start = reinterpret_cast<std::uintptr_t>(last);
    if (start < data || start + oldBytes != data + fUsed)
        return false;
    const std::size_t offset = start - data;
    if (offset + newBytes > fBlocks[fCurrent].size)
        return false;
    fUsed = offset + newBytes;
    return true;
}

void MathTree::Arena::rewind()
{
    fCurrent = 0;
    fUsed = 0;
}

MathTree::MathTree() = default;

MathTree::~MathTree() = default;

void MathTree::reset()
{
    fNodes.rewind();
    fChars.rewind();
    fRoot = nullptr;
    fFrames.clear();
    fCountsInFrames.clear();
    if (fNameCount <= kKeptNames)
        return;
    fNameCount = 0;
    fNameChars.rewind();
    if (++fGeneration == 0) {
        // After 2^32 trees the stamps come round again: clear the table for real once.
        std::fill(fNames.begin(), fNames.end(), NameSlot{nullptr, 0, 0, 0, 0});
        fGeneration = 1;
    }
}

std::size_t MathTree::bytesReserved() const
{
    return fNodes.reserved() + fChars.reserved() + fNameChars.reserved() + fNames.capacity() * sizeof(NameSlot) +
           fCountsInFrames.capacity() * sizeof(NameCount) + fFrames.capacity() * sizeof(Frame);
}

MathNode* MathTree::newNode(MathNode* parent, MathNode::Kind kind)
{
    auto* node = new (fNodes.allocate(sizeof(MathNode), alignof(MathNode))) MathNode;
    node->kind = kind;
    node->parent = parent;
    if (parent != nullptr) {
        if (parent->lastChild != nullptr)
            parent->lastChild->nextSibling = node;
        else
            parent->firstChild = node;
        parent->lastChild = node;
    }
    return node;
}

XMLCh* MathTree::copyString(const XMLCh* chars, std::size_t length)
{
    auto* copy = static_cast<XMLCh*>(fChars.allocate((length + 1) * sizeof(XMLCh), alignof(XMLCh)));
    if (length != 0)
        std::memcpy(copy, chars, length * sizeof(XMLCh));
    copy[length] = 0;
    return copy;
}

const MathTree::NameSlot& MathTree::intern(const XMLCh* qname, std::size_t length)
{
    if (2 * (fNameCount + 1) > fNames.size()) {
        std::vector<NameSlot> grown(std::max(kFirstTableSize, 2 * fNames.size()), NameSlot{nullptr, 0, 0, 0, 0});
        for (const NameSlot& slot : fNames) {
            if (slot.generation != fGeneration)
                continue;
            std::size_t i = hashName(slot.name, slot.length) & (grown.size() - 1);
            while (grown[i].generation == fGeneration)
                i = (i + 1) & (grown.size() - 1);
            grown[i] = slot;
        }
        fNames.swap(grown);
    }
    const std::size_t mask = fNames.size() - 1;
    for (std::size_t i = hashName(qname, length) & mask, probes = 0;; i = (i + 1) & mask, ++probes) {
        NameSlot& slot = fNames[i];
        if (slot.generation != fGeneration) {
            fLongestNameProbe = std::max(fLongestNameProbe, probes);
            auto* name = static_cast<XMLCh*>(fNameChars.allocate((length + 1) * sizeof(XMLCh), alignof(XMLCh)));
            std::memcpy(name, qname, length * sizeof(XMLCh));
            name[length] = 0;
            const mathml::detail::CoreNameInfo info = mathml::detail::coreName(name);
            slot = NameSlot{name, length, fGeneration, static_cast<std::uint8_t>(info.kind), info.row};
            ++fNameCount;
            return slot;
        }
        if (slot.length == length && std::memcmp(slot.name, qname, length * sizeof(XMLCh)) == 0)
            return slot;
    }
}

std::uint32_t MathTree::count(Frame& frame, const XMLCh* name)
{
    if (frame.wide)
        return ++(*frame.wide)[name];
    // Interned names: equal names are the same pointer.
    for (std::size_t i = frame.begin; i < fCountsInFrames.size(); ++i) {
        if (fCountsInFrames[i].name == name)
            return ++fCountsInFrames[i].count;
    }
    if (fCountsInFrames.size() - frame.begin < kNarrowFrame) {
        fCountsInFrames.push_back(NameCount{name, 1});
        return 1;
    }
    frame.wide = std::make_unique<std::unordered_map<const XMLCh*, std::uint32_t>>();
    for (std::size_t i = frame.begin; i < fCountsInFrames.size(); ++i)
        frame.wide->emplace(fCountsInFrames[i].name, fCountsInFrames[i].count);
    fCountsInFrames.resize(frame.begin);
    return ++(*frame.wide)[name];
}

MathTree::Frame& MathTree::frameOf(const MathNode* parent)
{
    if (!fFrames.empty() && fFrames.back().parent == parent)
        return fFrames.back();
    if (fFrames.empty() || parent->parent != fFrames.back().parent) {
        // The elements above `parent` are closed; or elements come out of document order, and then
        // the frame is built afresh below.
        while (!fFrames.empty() && fFrames.back().parent != parent) {
            fCountsInFrames.resize(fFrames.back().begin);
            fFrames.pop_back();
        }
        if (!fFrames.empty())
            return fFrames.back();
    }
    fFrames.push_back(Frame{parent, fCountsInFrames.size(), nullptr});
    Frame& frame = fFrames.back();
    // In document order only text and comments can stand before a parent's first element child.
    for (const MathNode* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == MathNode::Element)
            count(frame, child->name);
    }
    return frame;
}

std::uint32_t MathTree::nextPosition(const MathNode* parent, const XMLCh* name)
{
    return parent == nullptr ? 1 : count(frameOf(parent), name);
}

MathTree::Name MathTree::name(const XMLCh* qname, std::size_t length)
{
    const NameSlot& slot = intern(qname, length);
    return Name{slot.name, slot.kind, slot.row};
}

MathNode* MathTree::addElement(MathNode* parent, const XMLCh* qname, std::size_t qnameLength, std::uint32_t line,
                               std::uint32_t column)
{
    return addElement(parent, name(qname, qnameLength), line, column);
}

MathNode* MathTree::addElement(MathNode* parent, Name name, std::uint32_t line, std::uint32_t column)
{
    // Counted before the node joins its siblings.
    const std::uint32_t position = fCountPositions ? nextPosition(parent, name.name) : 0;
    MathNode* node = newNode(parent, MathNode::Element);
    node->name = name.name;
    node->nameKind = name.kind;
    node->nameRow = name.row;
    node->line = line;
    node->column = column;
    node->position = position;
    if (parent == nullptr && fRoot == nullptr)
        fRoot = node;
    return node;
}

void MathTree::addAttribute(MathNode* element, const XMLCh* uri, const XMLCh* localName, const XMLCh* value)
{
    auto* attribute = new (fNodes.allocate(sizeof(MathAttribute), alignof(MathAttribute))) MathAttribute;
    attribute->uri = uri;
    attribute->localName = localName;
    attribute->value = copyString(value, std::char_traits<XMLCh>::length(value));
    attribute->next = const_cast<MathAttribute*>(element->attributes);
    element->attributes = attribute;
}

void MathTree::addText(MathNode* parent, const XMLCh* chars, std::size_t length, MathNode::Kind kind)
{
    MathNode* last = parent != nullptr ? parent->lastChild : nullptr;
    if (kind == MathNode::Text && last != nullptr && last->kind == MathNode::Text) {
        if (length == 0)
            return;
        const std::size_t oldBytes = (last->length + 1) * sizeof(XMLCh);
        const std::size_t newBytes = (last->length + length + 1) * sizeof(XMLCh);
        auto* text = const_cast<XMLCh*>(last->text);
        if (!fChars.extend(text, oldBytes, newBytes)) {
            auto* moved = static_cast<XMLCh*>(fChars.allocate(newBytes, alignof(XMLCh)));
            std::memcpy(moved, text, last->length * sizeof(XMLCh));
            text = moved;
        }
        std::memcpy(text + last->length, chars, length * sizeof(XMLCh));
        last->length += length;
        text[last->length] = 0;
        last->text = text;
        return;
    }
    if (kind == MathNode::Text && length == 0)
        return;
    MathNode* node = newNode(parent, kind == MathNode::CData ? MathNode::CData : MathNode::Text);
    node->text = copyString(chars, length);
    node->length = length;
}

MathNode* MathTree::addComment(MathNode* parent, const XMLCh* chars, std::size_t length)
{
    MathNode* node = newNode(parent, MathNode::Comment);
    node->text = copyString(chars, length);
    node->length = length;
    return node;
}

MathNode* MathTree::addProcessingInstruction(MathNode* parent, const XMLCh* target, const XMLCh* data)
{
    const std::size_t targetLength = std::char_traits<XMLCh>::length(target);
    const std::size_t dataLength = data != nullptr ? std::char_traits<XMLCh>::length(data) : 0;
    MathNode* node = newNode(parent, MathNode::ProcessingInstruction);
    node->name = copyString(target, targetLength);
    node->text = copyString(data != nullptr ? data : u"", dataLength);
    node->length = dataLength;
    return node;
}

} // namespace tarnwick
