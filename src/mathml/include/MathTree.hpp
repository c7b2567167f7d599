// A compact, read-only tree of an XML document's elements and character data, built in an arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

namespace tarnwick {

// An attribute kept for the rules that read one (a cn's units, type and base); names resolved.
struct MathAttribute {
    const XMLCh* uri = nullptr; // empty when the attribute has no namespace
    const XMLCh* localName = nullptr;
    const XMLCh* value = nullptr;
    MathAttribute* next = nullptr;
};

struct MathNode {
    enum Kind : std::uint8_t { Element, Text, CData, Comment, ProcessingInstruction };
    Kind kind = Element;
    bool foreign = false; // Element: outside the MathML namespace (recorded where a rule asks)
    // Element: what the core rules read `name` as (their CoreNameInfo), worked out once per name.
    std::uint8_t nameKind = 0, nameRow = 0;
    const XMLCh* name = nullptr; // Element: qualified name as written (prefix:local); PI: target
    const XMLCh* text = nullptr; // Text/CData/Comment/PI: data, null-terminated; nullptr for Element
    std::size_t length = 0;      // of text
    MathNode* parent = nullptr;
    MathNode* firstChild = nullptr;
    MathNode* lastChild = nullptr;
    MathNode* nextSibling = nullptr;
    std::uint32_t line = 0, column = 0; // Element: where its start tag begins ('<'), 1-based
    std::uint32_t position = 0;         // Element: 1-based index among the parent's element children of the same name
    const MathAttribute* attributes = nullptr; // Element: only those added with addAttribute, last first
};

// Arena of nodes and strings; reset() drops every node but keeps the memory for the next tree.
// Element names are stored once, so equal names share one pointer; the names outlive reset() while
// there are few of them, as in any real document, so that the next tree finds them interned.
class MathTree {
public:
    MathTree();
    ~MathTree();
    MathTree(const MathTree&) = delete;
    MathTree& operator=(const MathTree&) = delete;

    MathNode* root() const { return fRoot; } // the first element added with parent == nullptr
    MathNode* addElement(MathNode* parent, const XMLCh* qname, std::size_t qnameLength, std::uint32_t line,
                         std::uint32_t column);
    // An element name as the tree keeps it, with what the core rules read it as.
    struct Name {
        const XMLCh* name;
        std::uint8_t kind, row;
    };
    // Valid, and the same for the same text, until namesGeneration() changes.
    Name name(const XMLCh* qname, std::size_t length);
    MathNode* addElement(MathNode* parent, Name name, std::uint32_t line, std::uint32_t column);
    std::uint32_t namesGeneration() const { return fGeneration; }
    // Appends character data under `parent`. Kind Text merges into a Text node that is the parent's last child
    // (as the DOM parser merges adjacent text); CData always makes a node of its own.
    // `uri` and `localName` are kept as given and must outlive the tree (the caller's own constants); `value` is
    // copied.
    void addAttribute(MathNode* element, const XMLCh* uri, const XMLCh* localName, const XMLCh* value);
    void addText(MathNode* parent, const XMLCh* chars, std::size_t length, MathNode::Kind kind /* Text or CData */);
    MathNode* addComment(MathNode* parent, const XMLCh* chars, std::size_t length);
    MathNode* addProcessingInstruction(MathNode* parent, const XMLCh* target, const XMLCh* data);
    void reset();
    std::size_t bytesReserved() const; // for tests of reuse
    // The most slots that the lookup of a new name stepped past: a few, unless names collide in the hash.
    std::size_t longestNameProbe() const { return fLongestNameProbe; }
    // Whether elements get their `position` (0 when not); on until turned off.
    void setCountPositions(bool count) { fCountPositions = count; }

private:
    // Bump allocation over blocks that reset() rewinds rather than frees.
    class Arena {
    public:
        void* allocate(std::size_t bytes, std::size_t alignment);
        // Grows the most recent allocation in place when its block has room.
        bool extend(const void* last, std::size_t oldBytes, std::size_t newBytes);
        void rewind();
        std::size_t reserved() const { return fReserved; }

    private:
        struct Block {
            std::unique_ptr<unsigned char[]> data;
            std::size_t size;
        };
        std::vector<Block> fBlocks;
        std::size_t fCurrent = 0; // index of the block being filled
        std::size_t fUsed = 0;    // bytes used in it
        std::size_t fReserved = 0;
    };

    struct NameSlot {
        const XMLCh* name;
        std::size_t length;
        std::uint32_t generation;
        std::uint8_t kind, row;
    };
    // The counts of element names among one parent's children, so far. While elements are added in
    // document order, the frames are those of the open elements that have element children, and
    // only the innermost takes new names.
    struct NameCount {
        const XMLCh* name;
        std::uint32_t count;
    };
    struct Frame {
        const MathNode* parent;
        std::size_t begin; // of its counts in fCountsInFrames
        // A parent with many different child names counts them here instead.
        std::unique_ptr<std::unordered_map<const XMLCh*, std::uint32_t>> wide;
    };

    MathNode* newNode(MathNode* parent, MathNode::Kind kind);
    XMLCh* copyString(const XMLCh* chars, std::size_t length);
    const NameSlot& intern(const XMLCh* qname, std::size_t length);
    std::uint32_t nextPosition(const MathNode* parent, const XMLCh* name);
    Frame& frameOf(const MathNode* parent);
    std::uint32_t count(Frame& frame, const XMLCh* name);

    Arena fNodes;
    Arena fChars;
    Arena fNameChars;
    MathNode* fRoot = nullptr;
    // Open addressing, emptied in O(1) by moving to the next generation.
    std::vector<NameSlot> fNames;
    std::size_t fNameCount = 0;
    std::size_t fLongestNameProbe = 0;
    std::vector<Frame> fFrames;
    std::vector<NameCount> fCountsInFrames;
    std::uint32_t fGeneration = 1;
    bool fCountPositions = true;
};

} // namespace tarnwick
