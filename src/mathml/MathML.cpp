// Checks equations against the accepted subset of content MathML and builds their validated copies.
#include "MathML.hpp"
#include "MathMLDetail.hpp"
#include "ValidatorRules.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMMemoryManager.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/dom/impl/DOMAttrMapImpl.hpp>
#include <xercesc/dom/impl/DOMAttrNSImpl.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>
#include <xercesc/util/XMLString.hpp>

using xercesc::DOMAttr;
using xercesc::DOMAttrImpl;
using xercesc::DOMDocumentImpl;
using xercesc::DOMElement;
using xercesc::DOMElementImpl;
using xercesc::DOMException;
using xercesc::DOMMemoryManager;
using xercesc::DOMTextImpl;
using xercesc::XMLString;

namespace mathml::detail {
namespace {

// Protected members of the library's node classes, reached through classes of its own that only
// name them: the copies below are built from names the parser already pooled and checked, so they
// set these fields directly instead of going through the library's re-checking, re-pooling setName.
struct ElementNames : xercesc::DOMElementNSImpl {
    using DOMElementNSImpl::fLocalName;
    using DOMElementNSImpl::fNamespaceURI;
    using DOMElementNSImpl::fPrefix;
};
struct AttrNames : xercesc::DOMAttrNSImpl {
    using DOMAttrNSImpl::fLocalName;
    using DOMAttrNSImpl::fNamespaceURI;
    using DOMAttrNSImpl::fPrefix;
};

// Makes the validated copy of one equation in its document. A shallow copy holds what importNode
// would give it (the name, namespace and specified attributes of the original), but is made and
// appended without the library's checks: every name was accepted by the parser, and each copy is
// a fresh node appended under a fresh element of the same document. Anything out of the common
// shape (an ID attribute, an attribute value holding more than text) goes through importNode.
class CopyBuilder {
public:
    explicit CopyBuilder(xercesc::DOMDocument* document) : fDocument(static_cast<DOMDocumentImpl*>(document)) {}

    // A shallow copy of the element `in`, outside the tree.
    DOMNode* copyElement(const DOMElement* in)
    {
        XMLSize_t specified = 0;
        if (!plainAttributes(in, specified))
            return fDocument->importNode(in, false);
        const Names& names = namesOf(in, in->getTagName());
        DOMElementImpl* copy = nullptr;
        // The constructors pool the name they are given; the empty name is found at once, and the
        // name already pooled replaces it.
        if (names.local == nullptr) {
            copy = new (fDocument, DOMMemoryManager::ELEMENT_OBJECT) DOMElementImpl(fDocument, u"");
        } else {
            auto* element =
                new (fDocument, DOMMemoryManager::ELEMENT_NS_OBJECT) xercesc::DOMElementNSImpl(fDocument, u"");
            element->*(&ElementNames::fNamespaceURI) = names.uri;
            element->*(&ElementNames::fLocalName) = names.local;
            element->*(&ElementNames::fPrefix) = names.prefix;
            copy = element;
        }
        copy->fName = names.qualified;
        if (specified == 0)
            return copy;
        // The library's unchecked insertion needs the room made first.
        copy->fAttributes->reserve(specified);
        const xercesc::DOMNamedNodeMap* attributes = in->getAttributes();
        const XMLSize_t count = attributes->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
            if (attribute->getSpecified())
                copyAttribute(attribute, *copy->fAttributes);
        }
        return copy;
    }

    // `parent` is an element of the document and `child` an element that this builder (or
    // importNode) made in it, without a parent yet. A read-only parent refuses, as it does the
    // library's own append.
    static void append(DOMNode* parent, DOMNode* child)
    {
        link(writable(parent)->fParent, static_cast<DOMElementImpl*>(child));
    }

    void appendText(DOMNode* parent, const XMLCh* text, std::size_t length)
    {
        DOMElementImpl* element = writable(parent);
        link(element->fParent, new (fDocument, DOMMemoryManager::TEXT_OBJECT) DOMTextImpl(fDocument, text, length));
    }

private:
    static DOMElementImpl* writable(DOMNode* parent)
    {
        auto* element = static_cast<DOMElementImpl*>(parent);
        if (element->fNode.isReadOnly())
            throw DOMException(DOMException::NO_MODIFICATION_ALLOWED_ERR, 0);
        return element;
    }

    // The names of a copy, pooled in its document; `local` is null for a node made without namespaces.
    struct Names {
        const XMLCh* qualified = nullptr;
        const XMLCh* uri = nullptr;
        const XMLCh* local = nullptr;
        const XMLCh* prefix = nullptr;
    };

    // Whether every specified attribute takes the direct copy: not an ID, a value of text nodes only.
    // `specified` counts them.
    static bool plainAttributes(const DOMElement* in, XMLSize_t& specified)
    {
        const xercesc::DOMNamedNodeMap* attributes = in->getAttributes();
        const XMLSize_t count = attributes == nullptr ? 0 : attributes->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            const auto* attribute = static_cast<const DOMAttr*>(attributes->item(i));
            if (!attribute->getSpecified())
                continue;
            if (attribute->isId())
                return false;
            ++specified;
            for (const DOMNode* part = attribute->getFirstChild(); part != nullptr; part = part->getNextSibling()) {
                if (part->getNodeType() != DOMNode::TEXT_NODE)
                    return false;
            }
        }
        return true;
    }

    void copyAttribute(const DOMAttr* in, xercesc::DOMAttrMapImpl& into)
    {
        const Names& names = namesOf(in, in->getName());
        if (names.local == nullptr) {
            auto* copy = new (fDocument, DOMMemoryManager::ATTR_OBJECT) DOMAttrImpl(fDocument, u"");
            copy->fName = names.qualified;
            copyValue(in, *copy);
            into.setNamedItemFast(copy);
            return;
        }
        auto* copy = new (fDocument, DOMMemoryManager::ATTR_NS_OBJECT) xercesc::DOMAttrNSImpl(fDocument, u"");
        copy->fName = names.qualified;
        copy->*(&AttrNames::fNamespaceURI) = names.uri;
        copy->*(&AttrNames::fLocalName) = names.local;
        copy->*(&AttrNames::fPrefix) = names.prefix;
        copyValue(in, *copy);
        into.setNamedItemNSFast(copy);
    }

    void copyValue(const DOMAttr* in, DOMAttrImpl& copy)
    {
        for (const DOMNode* part = in->getFirstChild(); part != nullptr; part = part->getNextSibling()) {
            const XMLCh* data = part->getNodeValue();
            link(copy.fParent, new (fDocument, DOMMemoryManager::TEXT_OBJECT)
                                   DOMTextImpl(fDocument, data, XMLString::stringLen(data)));
        }
        copy.setSpecified(true);
    }

    // Makes `child`, a new node without a parent, the last child of `parent`, as the library's
    // unchecked append does but without its casts: the class of every node is known here, and the
    // children of one parent all have the same (elements under an element, text under a token or
    // an attribute).
    template <typename Child>
    static void link(xercesc::DOMParentNode& parent, Child* child)
    {
        child->fNode.fOwnerNode = parent.fContainingNode;
        child->fNode.isOwned(true);
        if (parent.fFirstChild == nullptr) {
            parent.fFirstChild = child;
            child->fNode.isFirstChild(true);
            child->fChild.previousSibling = child;
            return;
        }
        auto* first = static_cast<Child*>(parent.fFirstChild);
        auto* last = static_cast<Child*>(first->fChild.previousSibling);
        last->fChild.nextSibling = child;
        child->fChild.previousSibling = last;
        first->fChild.previousSibling = child;
    }

    // The names of the copy of `in`, an element or attribute whose qualified name is `qualified`.
    // An equation uses few names, so a small table keyed by the input's (pooled) name pointers
    // answers nearly every call; when it is full, the names are pooled afresh.
    const Names& namesOf(const DOMNode* in, const XMLCh* qualified)
    {
        const XMLCh* uri = in->getNamespaceURI();
        const XMLCh* local = in->getLocalName();
        const bool namespaced = local != nullptr;
        const auto key = reinterpret_cast<std::uintptr_t>(qualified) ^ (reinterpret_cast<std::uintptr_t>(uri) << 1);
        std::size_t slot = (key >> 4) & (kSlots - 1);
        for (std::size_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) & (kSlots - 1)) {
            Slot& entry = fSlots[slot];
            if (entry.qualified == qualified && entry.uri == uri && entry.namespaced == namespaced)
                return entry.names;
            if (entry.qualified == nullptr) {
                entry = {qualified, uri, namespaced, pool(in, qualified, uri, local)};
                return entry.names;
            }
        }
        fSpare = pool(in, qualified, uri, local);
        return fSpare;
    }

    Names pool(const DOMNode* in, const XMLCh* qualified, const XMLCh* uri, const XMLCh* local)
    {
        Names names;
        names.qualified = pooled(qualified);
        if (local == nullptr)
            return names;
        names.uri = pooled(uri);
        names.local = pooled(local);
        names.prefix = pooled(in->getPrefix());
        return names;
    }

    // The document's pooled copy of one string pooled in the input: the namespace and the local
    // names recur across the names of an equation.
    const XMLCh* pooled(const XMLCh* text)
    {
        if (text == nullptr)
            return nullptr;
        const auto key = reinterpret_cast<std::uintptr_t>(text);
        std::size_t slot = (key >> 4) & (kSlots - 1);
        for (std::size_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) & (kSlots - 1)) {
            StringSlot& entry = fStrings[slot];
            if (entry.from == text)
                return entry.to;
            if (entry.from == nullptr) {
                entry = {text, fDocument->getPooledString(text)};
                return entry.to;
            }
        }
        return fDocument->getPooledString(text);
    }

    static constexpr std::size_t kSlots = 64;
    struct Slot {
        const XMLCh* qualified = nullptr;
        const XMLCh* uri = nullptr;
        bool namespaced = false;
        Names names;
    };
    struct StringSlot {
        const XMLCh* from = nullptr;
        const XMLCh* to = nullptr;
    };
    DOMDocumentImpl* fDocument;
    std::array<Slot, kSlots> fSlots{};
    std::array<StringSlot, kSlots> fStrings{};
    Names fSpare;
};

// Where the rules put a copy: an element, with the builder of its document.
struct DomOut {
    DOMNode* node;
    CopyBuilder* builder;
};

// The rules over the parsed document: every accepted element is copied, shallowly, into the
// document of the output node.
struct DomTree {
    using Node = DOMNode*;
    using Out = DomOut;

    static Node firstChild(Node node) { return node->getFirstChild(); }
    static Node nextSibling(Node node) { return node->getNextSibling(); }
    static bool isElementNode(Node node) { return node->getNodeType() == DOMNode::ELEMENT_NODE; }
    static bool isTextNode(Node node) { return node->getNodeType() == DOMNode::TEXT_NODE; }
    static const XMLCh* tagName(Node node) { return static_cast<const DOMElement*>(node)->getTagName(); }
    static const XMLCh* textData(Node node, std::size_t& length)
    {
        const XMLCh* value = node->getNodeValue();
        length = XMLString::stringLen(value);
        return value;
    }
    static bool isOutput(Out out) { return out.node != nullptr && isElementNode(out.node); }

    [[noreturn]] static void fail(Node carried, Node /*about*/, Rule /*rule*/, std::u16string message, Code code)
    {
        throw MathML_Exception(carried, std::move(message), code);
    }

    // Appends a shallow copy of `in` under `out`; a DOMException becomes a DOM_MODIFICATION_ERR
    // carrying `carried`, with the message that `message` builds.
    template <typename Message>
    static Out appendClone(Node in, Out out, Node carried, Message message)
    {
        DOMNode* clone = nullptr;
        try {
            clone = out.builder->copyElement(static_cast<const DOMElement*>(in));
            CopyBuilder::append(out.node, clone);
        } catch (const DOMException&) {
            if (clone != nullptr && clone->getParentNode() == nullptr)
                clone->release();
            throw MathML_Exception(carried, message(), MathML_Exception::DOM_MODIFICATION_ERR);
        }
        return {clone, out.builder};
    }

    // The copy of a cn or ci holds one new text node: the trimmed content.
    static void appendToken(Out copy, const XMLCh* text, std::size_t length, Node carried, const char16_t* message)
    {
        try {
            copy.builder->appendText(copy.node, text, length);
        } catch (const DOMException&) {
            throw MathML_Exception(carried, message, MathML_Exception::DOM_MODIFICATION_ERR);
        }
    }

    // Failures of the rules pass unchanged; the library's become failures carrying `out`.
    template <typename Body, typename DomMessage, typename OtherMessage>
    static void guard(Out out, Body body, DomMessage domMessage, OtherMessage otherMessage)
    {
        try {
            body();
        } catch (const MathML_Exception&) {
            throw;
        } catch (const DOMException&) {
            throw MathML_Exception(out.node, domMessage(), MathML_Exception::DOM_MODIFICATION_ERR);
        } catch (...) {
            throw MathML_Exception(out.node, otherMessage(), MathML_Exception::UNKNOWN_ERR);
        }
    }
};

using Dom = Rules<DomTree>;

std::unique_ptr<char[]> narrowToken(const DOMNode* node, bool (*allowed)(char32_t))
{
    const XMLCh* text = nullptr;
    std::size_t length = 0;
    std::u16string joined;
    if (!Dom::validToken(const_cast<DOMNode*>(node), allowed, text, length, joined))
        return nullptr;
    // Every character passed an ASCII set.
    auto result = std::make_unique<char[]>(length + 1);
    for (std::size_t i = 0; i < length; ++i)
        result[i] = static_cast<char>(text[i]);
    result[length] = '\0';
    return result;
}

} // namespace

// The navigation helpers change nothing; the rules take the library's non-const node pointers.
DOMNode* getFirstChildElement(const DOMNode* node) { return Dom::firstElement(const_cast<DOMNode*>(node)); }

DOMNode* getNextSiblingElement(const DOMNode* node) { return Dom::nextElement(const_cast<DOMNode*>(node)); }

bool testTagName(const DOMNode* node, const XMLCh* name) { return Dom::is(const_cast<DOMNode*>(node), name); }

std::unique_ptr<char[]> trimString(const char* text)
{
    const auto [begin, end] = trimmedRange(text, std::strlen(text));
    if (begin == end)
        return nullptr;
    auto result = std::make_unique<char[]>(end - begin + 1);
    std::memcpy(result.get(), text + begin, end - begin);
    result[end - begin] = '\0';
    return result;
}

std::unique_ptr<char[]> getValidNumber(const DOMNode* node) { return narrowToken(node, isNumberChar); }

std::unique_ptr<char[]> getValidIdentifier(const DOMNode* node) { return narrowToken(node, isIdentifierChar); }

MathML_Equation::CopyDocument newCopyDocument()
{
    MathML_Equation::CopyDocument document(xercesc::DOMImplementation::getImplementation()->createDocument());
    // Importing re-checks every name, and by the XML 1.0 rules the library gets a name with a
    // character beyond U+FFFF wrong, though its parser accepted it; the XML 1.1 rules take every
    // name that XML 1.0 (fifth edition) allows. Nothing of the copy is ever written out.
    document->setXmlVersion(u"1.1");
    return document;
}

// The routines on their own, as the tests call them: the copies go into the output node's document
// (the rules refuse a missing or non-element output before they copy anything).
namespace {
// `rest` passes by value: a test hands an order outside its enumeration, which must not be read
// through a reference.
template <typename Rule, typename... Rest>
void intoDocumentOf(DOMNode* out, Rule rule, Rest... rest)
{
    CopyBuilder builder(out == nullptr ? nullptr : out->getOwnerDocument());
    rule(DomOut{out, &builder}, rest...);
}
} // namespace

void addEq(DOMNode* node, DOMNode* parent)
{
    intoDocumentOf(parent, [&](DomOut out) { Dom::addEq(node, out); });
}

void addArgument(DOMNode* in, DOMNode* out)
{
    intoDocumentOf(out, [&](DomOut copy) { Dom::addArgument(in, copy); });
}

void addPiece(DOMNode* in, DOMNode* out)
{
    intoDocumentOf(out, [&](DomOut copy) { Dom::addPiece(in, copy); });
}

void addQualifier(DOMNode* in, DOMNode* out)
{
    intoDocumentOf(out, [&](DomOut copy) { Dom::addQualifier(in, copy); });
}

void addArithmeticOperator(DOMNode* op, DOMNode* out, ArithmeticOrder order, const XMLCh* name)
{
    intoDocumentOf(
        out, [&](DomOut copy, ArithmeticOrder given) { Dom::addArithmeticOperator(op, copy, given, name); }, order);
}

void addCalculusOperator(DOMNode* op, DOMNode* out, const XMLCh* name)
{
    intoDocumentOf(out, [&](DomOut copy) { Dom::addCalculusOperator(op, copy, name); });
}

} // namespace mathml::detail

using namespace mathml::detail;

MathML_Equation::MathML_Equation(DOMNode* node)
{
    if (!testTagName(node, u"apply"))
        throw MathML_Exception(node, u"Invalid MathML element for equation root", MathML_Exception::INVALID_ROOT_ERR);
    DOMNode* eq = getFirstChildElement(node);
    if (!testTagName(eq, u"eq"))
        throw MathML_Exception(node, u"MathML doesn't look like LHS = RHS", MathML_Exception::INVALID_ROOT_ERR);

    // A document of the equation's own: releasing it frees the whole copy at once. Clones made in
    // the input document would go back to its free lists one node at a time, but each element
    // clone leaves its attribute maps behind in that document's heap for good, and over a large
    // model that adds a sixth to the run's memory.
    CopyDocument document = newCopyDocument();
    CopyBuilder builder(document.get());
    DOMNode* root = builder.copyElement(static_cast<const DOMElement*>(node));
    DOMNode* eqCopy = builder.copyElement(static_cast<const DOMElement*>(eq));
    try {
        CopyBuilder::append(root, eqCopy);
    } catch (const DOMException&) {
        throw MathML_Exception(node, u"There was a problem adding the eq element to the equation",
                               MathML_Exception::DOM_MODIFICATION_ERR);
    }
    try {
        Dom::addEq(eq, {root, &builder});
    } catch (const MathML_Exception& e) {
        throw MathML_Exception(node, e.msg, e.code);
    }
    copies = std::move(document);
    equation = root;
}

MathML_EquationList::MathML_EquationList(DOMNode* node)
{
    if (!testTagName(node, u"math"))
        return;
    // Siblings rather than item(i): the child list's item() walks from the start on every call.
    for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (!testTagName(child, u"apply") || !testTagName(getFirstChildElement(child), u"eq"))
            continue;
        MathML_Equation equation(child);
    }
}
