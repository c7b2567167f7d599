// Checks equations against the accepted subset of content MathML and builds their validated copies.
#include "MathML.hpp"
#include "MathMLDetail.hpp"
#include "ValidatorRules.hpp"

#include <cstring>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/XMLString.hpp>

using xercesc::DOMElement;
using xercesc::DOMException;
using xercesc::XMLString;

namespace mathml::detail {
namespace {

// The rules over the parsed document: every accepted element is imported, shallowly, into the
// document of the output node and appended there, with the library's own calls.
struct DomTree {
    using Node = DOMNode*;
    using Out = DOMNode*;
    static constexpr bool kWholeNames = true; // tarnwick's messages are fixed

    static Node firstChild(Node node) { return node->getFirstChild(); }
    static Node nextSibling(Node node) { return node->getNextSibling(); }
    static bool isElementNode(Node node) { return node->getNodeType() == DOMNode::ELEMENT_NODE; }
    static bool isTextNode(Node node) { return node->getNodeType() == DOMNode::TEXT_NODE; }
    static const XMLCh* tagName(Node node) { return static_cast<const DOMElement*>(node)->getTagName(); }
    static CoreNameInfo coreName(Node node) { return mathml::detail::coreName(tagName(node)); }
    static const XMLCh* textData(Node node, std::size_t& length)
    {
        const XMLCh* value = node->getNodeValue();
        length = XMLString::stringLen(value);
        return value;
    }
    static bool isOutput(Out out) { return out != nullptr && isElementNode(out); }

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
            clone = out->getOwnerDocument()->importNode(in, false);
            out->appendChild(clone);
        } catch (const DOMException&) {
            if (clone != nullptr && clone->getParentNode() == nullptr)
                clone->release();
            throw MathML_Exception(carried, message(), MathML_Exception::DOM_MODIFICATION_ERR);
        }
        return clone;
    }

    // The copy of a cn or ci holds one new text node: the trimmed content.
    static void appendToken(Out copy, const XMLCh* text, std::size_t length, Node carried, const char16_t* message)
    {
        xercesc::DOMDocument* document = copy->getOwnerDocument();
        // The content untrimmed at its end is terminated where it lies; else it needs a copy of its own.
        DOMNode* node = text[length] == 0 ? document->createTextNode(text)
                                          : document->createTextNode(std::u16string(text, length).c_str());
        try {
            copy->appendChild(node);
        } catch (const DOMException&) {
            node->release();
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
            throw MathML_Exception(out, domMessage(), MathML_Exception::DOM_MODIFICATION_ERR);
        } catch (...) {
            throw MathML_Exception(out, otherMessage(), MathML_Exception::UNKNOWN_ERR);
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

void addEq(DOMNode* node, DOMNode* parent) { Dom::addEq(node, parent); }

void addArgument(DOMNode* in, DOMNode* out) { Dom::addArgument(in, out); }

void addPiece(DOMNode* in, DOMNode* out) { Dom::addPiece(in, out); }

void addQualifier(DOMNode* in, DOMNode* out) { Dom::addQualifier(in, out); }

// `order` passes by value: a test hands one outside its enumeration, which must not be read
// through a reference.
void addArithmeticOperator(DOMNode* op, DOMNode* out, ArithmeticOrder order, const XMLCh* name)
{
    Dom::addArithmeticOperator(op, out, order, name);
}

void addCalculusOperator(DOMNode* op, DOMNode* out, const XMLCh* name) { Dom::addCalculusOperator(op, out, name); }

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
    DOMNode* root = document->importNode(node, false);
    DOMNode* eqCopy = document->importNode(eq, false);
    try {
        root->appendChild(eqCopy);
    } catch (const DOMException&) {
        throw MathML_Exception(node, u"There was a problem adding the eq element to the equation",
                               MathML_Exception::DOM_MODIFICATION_ERR);
    }
    try {
        Dom::addEq(eq, root);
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
