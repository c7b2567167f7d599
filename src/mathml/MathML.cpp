// Checks equations against the accepted subset of content MathML and builds their validated copies.
#include "MathML.hpp"
#include "MathMLDetail.hpp"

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

using Code = MathML_Exception::ExceptionCode;

// While an equation is checked: the document of its own that holds its validated copy, released
// with the copy in one go. Clones made in the input document would go back to its free lists one
// node at a time, but each element clone leaves its attribute maps behind in that document's heap
// for good, and over a large model that adds a sixth to the run's memory.
xercesc::DOMDocument* gCopyDocument = nullptr;

// Sets the document of the validated copy for the life of one equation check.
class CopyDocumentScope {
public:
    explicit CopyDocumentScope(xercesc::DOMDocument* document) : fPrevious(gCopyDocument) { gCopyDocument = document; }
    ~CopyDocumentScope() { gCopyDocument = fPrevious; }
    CopyDocumentScope(const CopyDocumentScope&) = delete;
    CopyDocumentScope& operator=(const CopyDocumentScope&) = delete;

private:
    xercesc::DOMDocument* fPrevious;
};

// A shallow copy of `in` made where the copy being built lives.
DOMNode* shallowCopy(DOMNode* in)
{
    return gCopyDocument != nullptr ? gCopyDocument->importNode(in, false) : in->cloneNode(false);
}

// Message texts: a prefix, a name, a closing double quote.
std::u16string quoted(const char16_t* prefix, const XMLCh* name, const char16_t* suffix = u"\"")
{
    std::u16string text(prefix);
    text += name;
    text += suffix;
    return text;
}

[[noreturn]] void fail(DOMNode* node, std::u16string msg, Code code = MathML_Exception::INVALID_EQUATION_ERR)
{
    throw MathML_Exception(node, std::move(msg), code);
}

bool isElement(const DOMNode* node) { return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE; }

const XMLCh* tagName(const DOMNode* element) { return static_cast<const DOMElement*>(element)->getTagName(); }

// The kinds that may stand as a value: a side, an operand, an expression, a qualifier's content.
bool isValueKind(const DOMNode* node)
{
    return testTagName(node, u"apply") || testTagName(node, u"ci") || testTagName(node, u"cn") ||
           testTagName(node, u"piecewise");
}

// "C" locale white space: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isSpace(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); }
constexpr bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
constexpr bool isLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool isNumberChar(char32_t c) { return isDigit(c) || c == U'e' || c == U'E' || c == U'+' || c == U'-' || c == U'.'; }

bool isIdentifierChar(char32_t c) { return isDigit(c) || isLetter(c) || c == U'_'; }

// [begin, end) of text without its leading and trailing white space; begin == end when blank.
template <typename Char>
std::pair<std::size_t, std::size_t> trimmedRange(const Char* text, std::size_t length)
{
    using Unsigned = std::make_unsigned_t<Char>;
    std::size_t begin = 0;
    while (begin < length && isSpace(static_cast<Unsigned>(text[begin])))
        ++begin;
    std::size_t end = length;
    while (end > begin && isSpace(static_cast<Unsigned>(text[end - 1])))
        --end;
    return {begin, end};
}

// The trimmed text content of a cn or ci when it passes the character set, else an empty string.
// Content must be text nodes only; a comment, CDATA section or element anywhere rejects it.
std::u16string validToken(const DOMNode* node, bool (*allowed)(char32_t))
{
    if (!isElement(node))
        return {};
    const DOMNode* child = node->getFirstChild();
    const XMLCh* text = u"";
    std::size_t length = 0;
    std::u16string joined;
    for (; child != nullptr && child->getNodeType() == DOMNode::TEXT_NODE; child = child->getNextSibling()) {
        const XMLCh* value = child->getNodeValue();
        const std::size_t valueLength = XMLString::stringLen(value);
        if (length == 0 && joined.empty()) {
            text = value;
            length = valueLength;
        } else {
            if (joined.empty())
                joined.assign(text, length);
            joined.append(value, valueLength);
            text = joined.data();
            length = joined.size();
        }
    }
    if (child != nullptr)
        return {};
    const auto [begin, end] = trimmedRange(text, length);
    if (begin == end)
        return {};
    for (std::size_t i = begin; i < end; ++i) {
        // Nothing beyond ASCII belongs to either set.
        if (text[i] >= 0x80 || !allowed(text[i]))
            return {};
    }
    return std::u16string(text + begin, end - begin);
}

std::unique_ptr<char[]> narrow(const std::u16string& ascii)
{
    if (ascii.empty())
        return nullptr;
    auto result = std::make_unique<char[]>(ascii.size() + 1);
    for (std::size_t i = 0; i < ascii.size(); ++i)
        result[i] = static_cast<char>(ascii[i]);
    result[ascii.size()] = '\0';
    return result;
}

// Appends a shallow clone of `in` under `out`; a DOMException becomes a DOM_MODIFICATION_ERR
// carrying `carried`, with the message that `message` builds.
template <typename Message>
DOMNode* appendClone(DOMNode* in, DOMNode* out, DOMNode* carried, Message message)
{
    DOMNode* clone = nullptr;
    try {
        clone = shallowCopy(in);
        out->appendChild(clone);
    } catch (const DOMException&) {
        if (clone != nullptr && clone->getParentNode() == nullptr)
            clone->release();
        fail(carried, message(), MathML_Exception::DOM_MODIFICATION_ERR);
    }
    return clone;
}

// The guard around addArgument for pieces and qualifiers: failures of the validator pass
// unchanged, the library's become failures carrying this routine's output node.
void guardedAddArgument(DOMNode* argument, DOMNode* copy, DOMNode* out, const char16_t* word, const XMLCh* tag)
{
    try {
        addArgument(argument, copy);
    } catch (const MathML_Exception&) {
        throw;
    } catch (const DOMException&) {
        std::u16string prefix = u"Something happened to give a DOMException while adding the argument of the ";
        fail(out, quoted((prefix + word + u": \"").c_str(), tag), MathML_Exception::DOM_MODIFICATION_ERR);
    } catch (...) {
        std::u16string prefix = u"An error occured while trying to add the argument of the ";
        fail(out, quoted((prefix + word + u": \"").c_str(), tag), MathML_Exception::UNKNOWN_ERR);
    }
}

void addToken(DOMNode* in, DOMNode* out, bool (*allowed)(char32_t), const char16_t* invalid,
              const char16_t* appendingElement, const char16_t* appendingText)
{
    const std::u16string value = validToken(in, allowed);
    if (value.empty())
        fail(in, invalid);
    DOMNode* copy = appendClone(in, out, in, [&] { return std::u16string(appendingElement); });
    DOMNode* text = copy->getOwnerDocument()->createTextNode(value.c_str());
    try {
        copy->appendChild(text);
    } catch (const DOMException&) {
        text->release();
        fail(in, appendingText, MathML_Exception::DOM_MODIFICATION_ERR);
    }
}

enum class Routine { Arithmetic, Calculus };

struct OperatorRow {
    const XMLCh* name;
    Routine routine;
    ArithmeticOrder order;
};

constexpr OperatorRow kOperators[] = {
    {u"plus", Routine::Arithmetic, NARY},       {u"minus", Routine::Arithmetic, UNARY_BINARY},
    {u"times", Routine::Arithmetic, NARY},      {u"divide", Routine::Arithmetic, BINARY},
    {u"power", Routine::Arithmetic, BINARY},    {u"root", Routine::Arithmetic, UNARY},
    {u"abs", Routine::Arithmetic, UNARY},       {u"exp", Routine::Arithmetic, UNARY},
    {u"ln", Routine::Arithmetic, UNARY},        {u"log", Routine::Arithmetic, UNARY},
    {u"floor", Routine::Arithmetic, UNARY},     {u"ceiling", Routine::Arithmetic, UNARY},
    {u"factorial", Routine::Arithmetic, UNARY}, {u"diff", Routine::Calculus, UNARY},
    {u"eq", Routine::Arithmetic, NARY},         {u"neq", Routine::Arithmetic, BINARY},
    {u"gt", Routine::Arithmetic, NARY},         {u"lt", Routine::Arithmetic, NARY},
    {u"geq", Routine::Arithmetic, NARY},        {u"leq", Routine::Arithmetic, NARY},
    {u"and", Routine::Arithmetic, NARY},        {u"or", Routine::Arithmetic, NARY},
    {u"xor", Routine::Arithmetic, NARY},        {u"not", Routine::Arithmetic, UNARY},
    {u"sin", Routine::Arithmetic, UNARY},       {u"cos", Routine::Arithmetic, UNARY},
    {u"tan", Routine::Arithmetic, UNARY},       {u"sec", Routine::Arithmetic, UNARY},
    {u"csc", Routine::Arithmetic, UNARY},       {u"cot", Routine::Arithmetic, UNARY},
    {u"sinh", Routine::Arithmetic, UNARY},      {u"cosh", Routine::Arithmetic, UNARY},
    {u"tanh", Routine::Arithmetic, UNARY},      {u"sech", Routine::Arithmetic, UNARY},
    {u"csch", Routine::Arithmetic, UNARY},      {u"coth", Routine::Arithmetic, UNARY},
    {u"arcsin", Routine::Arithmetic, UNARY},    {u"arccos", Routine::Arithmetic, UNARY},
    {u"arctan", Routine::Arithmetic, UNARY},    {u"arccosh", Routine::Arithmetic, UNARY},
    {u"arccoth", Routine::Arithmetic, UNARY},   {u"arccsc", Routine::Arithmetic, UNARY},
    {u"arccsch", Routine::Arithmetic, UNARY},   {u"arcsec", Routine::Arithmetic, UNARY},
    {u"arcsech", Routine::Arithmetic, UNARY},   {u"arcsinh", Routine::Arithmetic, UNARY},
    {u"arctanh", Routine::Arithmetic, UNARY},
};
static_assert(std::size(kOperators) == 47);

const OperatorRow* findOperator(const DOMNode* op)
{
    for (const OperatorRow& row : kOperators) {
        if (testTagName(op, row.name))
            return &row;
    }
    return nullptr;
}

bool isConstant(const XMLCh* tag)
{
    for (const XMLCh* name : {u"true", u"false", u"notanumber", u"pi", u"infinity", u"exponentiale"}) {
        if (XMLString::equals(tag, name))
            return true;
    }
    return false;
}

} // namespace

DOMNode* getFirstChildElement(const DOMNode* node)
{
    DOMNode* child = node->getFirstChild();
    while (child != nullptr && child->getNodeType() != DOMNode::ELEMENT_NODE)
        child = child->getNextSibling();
    return child;
}

DOMNode* getNextSiblingElement(const DOMNode* node)
{
    if (node == nullptr)
        return nullptr;
    DOMNode* sibling = node->getNextSibling();
    while (sibling != nullptr && sibling->getNodeType() != DOMNode::ELEMENT_NODE)
        sibling = sibling->getNextSibling();
    return sibling;
}

bool testTagName(const DOMNode* node, const XMLCh* name)
{
    return isElement(node) && XMLString::equals(tagName(node), name);
}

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

std::unique_ptr<char[]> getValidNumber(const DOMNode* node) { return narrow(validToken(node, isNumberChar)); }

std::unique_ptr<char[]> getValidIdentifier(const DOMNode* node) { return narrow(validToken(node, isIdentifierChar)); }

void addEq(DOMNode* node, DOMNode* parent)
{
    DOMNode* first = getNextSiblingElement(node);
    DOMNode* second = getNextSiblingElement(first);
    DOMNode* third = getNextSiblingElement(second);
    if (!isValueKind(first))
        fail(first, u"First argument is missing or incompatible with an \"eq\" operator");
    if (!isValueKind(second))
        fail(second, u"Second argument is missing or incompatible with an \"eq\" operator");
    if (third != nullptr)
        fail(third, u"Too many arguments for an \"eq\" operator");
    try {
        addArgument(first, parent);
        addArgument(second, parent);
    } catch (const MathML_Exception&) {
        throw;
    } catch (const DOMException&) {
        fail(parent, u"Something happened to give a DOMException while adding the arguments of the eq operator",
             MathML_Exception::DOM_MODIFICATION_ERR);
    } catch (...) {
        fail(parent, u"An error occured while trying to add the arguments of the eq operator",
             MathML_Exception::UNKNOWN_ERR);
    }
}

void addArgument(DOMNode* in, DOMNode* out)
{
    if (!isElement(in) || !isElement(out))
        fail(in, u"Invalid arguments to addArgument()", MathML_Exception::INVALID_ARGUMENTS_ERR);
    const XMLCh* tag = tagName(in);

    if (isConstant(tag)) {
        if (getFirstChildElement(in) != nullptr)
            fail(in, quoted(u"The constant \"", tag, u"\" needs to be an empty element"));
        appendClone(in, out, in,
                    [&] { return quoted(u"Error appending the constant \"", tag, u"\" element in addArgument()"); });
        return;
    }
    if (XMLString::equals(tag, u"cn")) {
        addToken(in, out, isNumberChar, u"Invalid number in cn argument",
                 u"Error appending the cn element in addArgument()",
                 u"Error appending the number text node element in addArgument()");
        return;
    }
    if (XMLString::equals(tag, u"ci")) {
        addToken(in, out, isIdentifierChar, u"Invalid identifier in ci argument",
                 u"Error appending the ci element in addArgument()",
                 u"Error appending the identifier text node element in addArgument()");
        return;
    }
    if (XMLString::equals(tag, u"apply")) {
        DOMNode* copy = appendClone(
            in, out, in, [] { return std::u16string(u"Error appending an apply element in addArgument()"); });
        DOMNode* op = getFirstChildElement(in);
        if (op == nullptr)
            fail(in, u"An apply must hold an operator element");
        appendClone(op, copy, in, [] {
            return std::u16string(u"Error appending the operator element to the apply element in addArgument()");
        });
        const OperatorRow* row = findOperator(op);
        if (row == nullptr)
            fail(in, quoted(u"Invalid operator \"", tagName(op)));
        if (row->routine == Routine::Calculus)
            addCalculusOperator(op, copy, row->name);
        else
            addArithmeticOperator(op, copy, row->order, row->name);
        return;
    }
    if (XMLString::equals(tag, u"piecewise")) {
        DOMNode* copy = appendClone(
            in, out, in, [] { return std::u16string(u"Error appending a piecewise element in addArgument()"); });
        DOMNode* first = getFirstChildElement(in);
        if (!testTagName(first, u"piece"))
            fail(in, u"A piecewise must contain at least one piece element");
        for (DOMNode* child = first; child != nullptr; child = getNextSiblingElement(child)) {
            if (testTagName(child, u"piece") || testTagName(child, u"otherwise"))
                addPiece(child, copy);
        }
        return;
    }
    fail(in, quoted(u"Unknown argument type \"", tag));
}

void addPiece(DOMNode* in, DOMNode* out)
{
    if (!isElement(in) || !isElement(out))
        fail(in, u"Invalid arguments to addPiece()", MathML_Exception::INVALID_ARGUMENTS_ERR);
    const XMLCh* tag = tagName(in);
    const bool isPiece = XMLString::equals(tag, u"piece");
    if (!isPiece && !XMLString::equals(tag, u"otherwise"))
        fail(in, quoted(u"Unknown piece \"", tag));

    DOMNode* copy = appendClone(in, out, in, [&] { return quoted(u"Error appending piece: \"", tag); });
    DOMNode* value = getFirstChildElement(in);
    DOMNode* condition = getNextSiblingElement(value);
    if (isPiece) {
        if (getNextSiblingElement(condition) != nullptr)
            fail(in, quoted(u"Exactly two arguments expected for piece: \"", tag));
    } else if (condition != nullptr) {
        fail(in, quoted(u"Exactly one argument expected for piece: \"", tag));
    }
    if (!isValueKind(value))
        fail(in, quoted(u"Argument missing or invalid for piece: \"", tag));
    guardedAddArgument(value, copy, out, u"piece", tag);
    if (!isPiece)
        return;
    if (!testTagName(condition, u"apply") && !testTagName(condition, u"true") && !testTagName(condition, u"false"))
        fail(in, quoted(u"Argument missing or invalid for piece: \"", tag));
    guardedAddArgument(condition, copy, out, u"piece", tag);
}

void addQualifier(DOMNode* in, DOMNode* out)
{
    if (!isElement(in) || !isElement(out))
        fail(in, u"Invalid arguments to addQualifier()", MathML_Exception::INVALID_ARGUMENTS_ERR);
    const XMLCh* tag = tagName(in);
    const bool isBvar = XMLString::equals(tag, u"bvar");
    if (!isBvar && !XMLString::equals(tag, u"degree") && !XMLString::equals(tag, u"logbase"))
        fail(in, quoted(u"Unknown qualifier \"", tag));

    DOMNode* copy = appendClone(in, out, in, [&] { return quoted(u"Error appending qualifier: \"", tag); });
    DOMNode* first = getFirstChildElement(in);
    DOMNode* second = getNextSiblingElement(first);
    if (!isBvar) {
        if (second != nullptr)
            fail(in, quoted(u"Exactly one argument expected for qualifier: \"", tag));
        if (!isValueKind(first))
            fail(in, quoted(u"Argument missing or invalid for qualifier: \"", tag));
        guardedAddArgument(first, copy, out, u"qualifier", tag);
        return;
    }

    if (getNextSiblingElement(second) != nullptr)
        fail(in, quoted(u"Exactly one or two arguments expected for qualifier: \"", tag));
    if (first == nullptr)
        fail(in, u"bvar qualifier requires at least one argument");
    DOMNode* degree = nullptr;
    DOMNode* variable = first;
    if (second != nullptr) {
        if (testTagName(first, u"degree")) {
            degree = first;
            variable = second;
        } else if (testTagName(second, u"degree")) {
            degree = second;
        } else {
            fail(in, u"bvar qualifier expects a degree qualifier when two arguments are present");
        }
    }
    // The degree's own failures pass out untouched, and its copy goes first.
    if (degree != nullptr)
        addQualifier(degree, copy);
    if (!isValueKind(variable))
        fail(in, quoted(u"Argument missing or invalid for qualifier: \"", tag));
    guardedAddArgument(variable, copy, out, u"qualifier", tag);
}

void addArithmeticOperator(DOMNode* op, DOMNode* out, ArithmeticOrder order, const XMLCh* name)
{
    // Only the element right after root or log can be its qualifier; it never counts as an argument.
    int qualifiers = 0;
    const bool isRoot = XMLString::equals(name, u"root");
    if (isRoot || XMLString::equals(name, u"log")) {
        DOMNode* candidate = getNextSiblingElement(op);
        if (testTagName(candidate, isRoot ? u"degree" : u"logbase")) {
            addQualifier(candidate, out);
            qualifiers = 1;
        }
        order = UNARY;
    }

    int position = 0;
    int count = 0;
    try {
        for (DOMNode* argument = getNextSiblingElement(op); argument != nullptr;
             argument = getNextSiblingElement(argument)) {
            if (++position <= qualifiers)
                continue;
            if (!isValueKind(argument))
                fail(argument, quoted(u"Argument is incompatible with an arithmetic operator: \"", name));
            ++count;
            addArgument(argument, out);
        }
    } catch (const MathML_Exception&) {
        throw;
    } catch (const DOMException&) {
        fail(out,
             quoted(
                 u"Something happened to give a DOMException while adding the arguments of the arithmetic operator: \"",
                 name),
             MathML_Exception::DOM_MODIFICATION_ERR);
    } catch (...) {
        fail(out, quoted(u"An error occured while trying to add the arguments of the arithmetic operator: \"", name),
             MathML_Exception::UNKNOWN_ERR);
    }

    switch (order) {
    case UNARY:
        if (count != 1)
            fail(op, quoted(u"Need exactly one argument for the unary operator: \"", name));
        break;
    case BINARY:
        if (count != 2)
            fail(op, quoted(u"Need exactly two arguments for the binary operator: \"", name));
        break;
    case NARY:
        if (count < 2)
            fail(op, quoted(u"Need at least two arguments for the N-ary operator: \"", name));
        break;
    case UNARY_BINARY:
        if (count != 1 && count != 2)
            fail(op, quoted(u"Need exactly one or two arguments for the unary/binary operator: \"", name));
        break;
    default:
        fail(op, quoted(u"Unknown order for the operator: \"", name));
    }
}

void addCalculusOperator(DOMNode* op, DOMNode* out, const XMLCh* name)
{
    if (!XMLString::equals(name, u"diff"))
        fail(op, quoted(u"Invalid calculus operator: \"", name));
    DOMNode* first = getNextSiblingElement(op);
    DOMNode* second = getNextSiblingElement(first);
    if (getNextSiblingElement(second) != nullptr)
        fail(op, u"diff operator expects exactly one or two arguments");
    if (first == nullptr)
        fail(op, u"diff operator requires at least one argument");

    DOMNode* bvar = nullptr;
    DOMNode* expression = first;
    if (second != nullptr) {
        if (testTagName(first, u"bvar")) {
            bvar = first;
            expression = second;
        } else if (testTagName(second, u"bvar")) {
            bvar = second;
        } else {
            fail(op, u"diff operator requires a \"bvar\" qualifier when two arguments are present");
        }
    }
    if (bvar != nullptr)
        addQualifier(bvar, out);
    if (!isValueKind(expression))
        fail(expression, u"Argument is incompatible with an diff operator");
    addArgument(expression, out);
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

    // The copy's document goes with the copy: releasing it frees every node at once.
    xercesc::DOMDocument* copies = xercesc::DOMImplementation::getImplementation()->createDocument();
    const CopyDocumentScope scope(copies);
    DOMNode* root = nullptr;
    try {
        root = shallowCopy(node);
        DOMNode* eqCopy = shallowCopy(eq);
        try {
            root->appendChild(eqCopy);
        } catch (const DOMException&) {
            throw MathML_Exception(node, u"There was a problem adding the eq element to the equation",
                                   MathML_Exception::DOM_MODIFICATION_ERR);
        }
        addEq(eq, root);
    } catch (const MathML_Exception& e) {
        copies->release();
        throw MathML_Exception(node, e.msg, e.code);
    } catch (...) {
        copies->release();
        throw;
    }
    equation = root;
}

MathML_Equation::~MathML_Equation()
{
    if (equation != nullptr)
        equation->getOwnerDocument()->release();
}

MathML_EquationList::MathML_EquationList(DOMNode* node)
{
    if (!isElement(node) || !XMLString::equals(tagName(node), u"math"))
        return;
    // Siblings rather than item(i): the child list's item() walks from the start on every call.
    for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (!testTagName(child, u"apply") || !testTagName(getFirstChildElement(child), u"eq"))
            continue;
        MathML_Equation equation(child);
    }
}
