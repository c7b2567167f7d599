// The validator's rules, written once over a small tree interface. MathML.cpp instantiates them over
// the library's DOM, building the validated copy; MathLint.cpp over the compact tree, with no copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <xercesc/util/XMLString.hpp>

#include "MathML.hpp"
#include "MathMLDetail.hpp"
#include "ShownName.hpp"

namespace mathml::detail {

// One per rule that a document can break; the lint command reports them by id.
enum class Rule : std::uint8_t {
    EquationSides,
    ConstantEmpty,
    CnToken,
    CiToken,
    ApplyOperator,
    OperatorUnknown,
    OperandKind,
    OperatorArity,
    DiffShape,
    PiecewisePiece,
    PieceShape,
    QualifierShape,
    BvarShape,
};
inline constexpr std::size_t kRuleCount = 13;

using Code = MathML_Exception::ExceptionCode;

// "C" locale white space: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isSpace(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); }
constexpr bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
constexpr bool isLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
constexpr bool isNumberChar(char32_t c)
{
    return isDigit(c) || c == U'e' || c == U'E' || c == U'+' || c == U'-' || c == U'.';
}
constexpr bool isIdentifierChar(char32_t c) { return isDigit(c) || isLetter(c) || c == U'_'; }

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

enum class Routine : std::uint8_t { Arithmetic, Calculus };

struct OperatorRow {
    const XMLCh* name;
    Routine routine;
    ArithmeticOrder order;
};

inline constexpr OperatorRow kOperators[] = {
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

// What a qualified name is to the rules below. A tree that knows its names once (the compact tree
// interns them) keeps this with each element, and the rules then compare no text.
enum class CoreName : std::uint8_t {
    Other,
    Constant, // notanumber, pi, infinity, exponentiale
    True,
    False,
    Cn,
    Ci,
    Apply,
    Piecewise,
    Piece,
    Otherwise,
    Bvar,
    Degree,
    Logbase,
    Operator, // a row of kOperators
};

struct CoreNameInfo {
    CoreName kind = CoreName::Other;
    std::uint8_t row = 0; // of kOperators, for an operator
};

inline CoreNameInfo coreName(const XMLCh* tag)
{
    static const std::unordered_map<std::u16string_view, CoreNameInfo> table = [] {
        std::unordered_map<std::u16string_view, CoreNameInfo> map;
        for (const char16_t* name : {u"notanumber", u"pi", u"infinity", u"exponentiale"})
            map.emplace(name, CoreNameInfo{CoreName::Constant});
        const std::pair<const char16_t*, CoreName> named[] = {
            {u"true", CoreName::True},     {u"false", CoreName::False},         {u"cn", CoreName::Cn},
            {u"ci", CoreName::Ci},         {u"apply", CoreName::Apply},         {u"piecewise", CoreName::Piecewise},
            {u"piece", CoreName::Piece},   {u"otherwise", CoreName::Otherwise}, {u"bvar", CoreName::Bvar},
            {u"degree", CoreName::Degree}, {u"logbase", CoreName::Logbase},
        };
        for (const auto& [name, kind] : named)
            map.emplace(name, CoreNameInfo{kind});
        for (std::size_t row = 0; row < std::size(kOperators); ++row)
            map.emplace(kOperators[row].name, CoreNameInfo{CoreName::Operator, static_cast<std::uint8_t>(row)});
        return map;
    }();
    const auto found = table.find(std::u16string_view(tag));
    return found == table.end() ? CoreNameInfo{} : found->second;
}

// The rules over a tree T, which provides:
//   Node                    a nullable pointer to an input node
//   Out                     where validated copies go
//   firstChild(n), nextSibling(n), isElementNode(n), isTextNode(n), tagName(n) (the qualified name as written),
//   coreName(n)             coreName(tagName(n)), for an element
//   textData(n, length)     the input's structure, for a non-null n
//   isOutput(out)           whether `out` can take copies
//   fail(carried, about, rule, message, code)
//                           [[noreturn]]: `carried` is the node tarnwick's failure carries, `about` the element
//                           that the broken rule is about (they differ for an unknown operator)
//   appendClone(in, out, carried, message), appendToken(copy, text, length, carried, message)
//                           the copy's growth; `message()` builds the text of a refused append
//   guard(out, body, domMessage, otherMessage)
//                           runs body(); failures of the rules pass unchanged, the copy's own become failures
//                           carrying `out`
template <typename T>
struct Rules {
    using Node = typename T::Node;
    using Out = typename T::Out;

    static bool isElement(Node node) { return node != nullptr && T::isElementNode(node); }

    static bool is(Node node, const XMLCh* name)
    {
        return isElement(node) && xercesc::XMLString::equals(T::tagName(node), name);
    }

    static bool is(Node node, CoreName kind) { return isElement(node) && T::coreName(node).kind == kind; }

    static Node firstElement(Node node)
    {
        Node child = T::firstChild(node);
        while (child != nullptr && !T::isElementNode(child))
            child = T::nextSibling(child);
        return child;
    }

    static Node nextElement(Node node)
    {
        if (node == nullptr)
            return nullptr;
        Node sibling = T::nextSibling(node);
        while (sibling != nullptr && !T::isElementNode(sibling))
            sibling = T::nextSibling(sibling);
        return sibling;
    }

    // The kinds that may stand as a value: a side, an operand, an expression, a qualifier's content.
    static bool isValueKind(Node node)
    {
        if (!isElement(node))
            return false;
        const CoreName kind = T::coreName(node).kind;
        return kind == CoreName::Apply || kind == CoreName::Ci || kind == CoreName::Cn || kind == CoreName::Piecewise;
    }

    // Message texts: a prefix, a name, a closing double quote. tarnwick quotes names whole, the lint
    // engine as shown (ShownName.hpp).
    static std::u16string quoted(const char16_t* prefix, const XMLCh* name, const char16_t* suffix = u"\"")
    {
        if (!T::kWholeNames)
            return tarnwick::quotedShown(prefix, name, suffix);
        std::u16string text(prefix);
        text += name;
        text += suffix;
        return text;
    }

    [[noreturn]] static void fail(Node node, Rule rule, std::u16string message,
                                  Code code = MathML_Exception::INVALID_EQUATION_ERR)
    {
        T::fail(node, node, rule, std::move(message), code);
    }

    // The trimmed content of a cn or ci, [text, text + length), when it passes the character set. Content must be
    // text nodes only; a comment, CDATA section or element anywhere rejects it. `joined` holds the text when it
    // spans several text nodes.
    static bool validToken(Node node, bool (*allowed)(char32_t), const XMLCh*& text, std::size_t& length,
                           std::u16string& joined)
    {
        if (!isElement(node))
            return false;
        Node child = T::firstChild(node);
        text = u"";
        length = 0;
        for (; child != nullptr && T::isTextNode(child); child = T::nextSibling(child)) {
            std::size_t valueLength = 0;
            const XMLCh* value = T::textData(child, valueLength);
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
            return false;
        const auto [begin, end] = trimmedRange(text, length);
        if (begin == end)
            return false;
        for (std::size_t i = begin; i < end; ++i) {
            // Nothing beyond ASCII belongs to either set.
            if (text[i] >= 0x80 || !allowed(text[i]))
                return false;
        }
        text += begin;
        length = end - begin;
        return true;
    }

    static void addToken(Node in, Out out, bool (*allowed)(char32_t), Rule rule, const char16_t* invalid,
                         const char16_t* appendingElement, const char16_t* appendingText)
    {
        const XMLCh* text = nullptr;
        std::size_t length = 0;
        std::u16string joined;
        if (!validToken(in, allowed, text, length, joined))
            fail(in, rule, invalid);
        Out copy = T::appendClone(in, out, in, [&] { return std::u16string(appendingElement); });
        T::appendToken(copy, text, length, in, appendingText);
    }

    static const OperatorRow* findOperator(Node op)
    {
        if (!isElement(op))
            return nullptr;
        const CoreNameInfo name = T::coreName(op);
        return name.kind == CoreName::Operator ? &kOperators[name.row] : nullptr;
    }

    // An addArgument guarded for pieces and qualifiers.
    static void guardedAddArgument(Node argument, Out copy, Out out, const char16_t* word, const XMLCh* tag)
    {
        T::guard(
            out, [&] { addArgument(argument, copy); },
            [&] {
                std::u16string prefix = u"Something happened to give a DOMException while adding the argument of the ";
                return quoted((prefix + word + u": \"").c_str(), tag);
            },
            [&] {
                std::u16string prefix = u"An error occured while trying to add the argument of the ";
                return quoted((prefix + word + u": \"").c_str(), tag);
            });
    }

    static void addEq(Node node, Out parent)
    {
        Node first = nextElement(node);
        Node second = nextElement(first);
        Node third = nextElement(second);
        if (!isValueKind(first))
            fail(first, Rule::EquationSides, u"First argument is missing or incompatible with an \"eq\" operator");
        if (!isValueKind(second))
            fail(second, Rule::EquationSides, u"Second argument is missing or incompatible with an \"eq\" operator");
        if (third != nullptr)
            fail(third, Rule::EquationSides, u"Too many arguments for an \"eq\" operator");
        T::guard(
            parent,
            [&] {
                addArgument(first, parent);
                addArgument(second, parent);
            },
            [] {
                return std::u16string(
                    u"Something happened to give a DOMException while adding the arguments of the eq operator");
            },
            [] { return std::u16string(u"An error occured while trying to add the arguments of the eq operator"); });
    }

    static void addArgument(Node in, Out out)
    {
        if (!isElement(in) || !T::isOutput(out))
            fail(in, Rule::OperandKind, u"Invalid arguments to addArgument()", MathML_Exception::INVALID_ARGUMENTS_ERR);
        const XMLCh* tag = T::tagName(in);
        const CoreName kind = T::coreName(in).kind;

        if (kind == CoreName::Constant || kind == CoreName::True || kind == CoreName::False) {
            if (firstElement(in) != nullptr)
                fail(in, Rule::ConstantEmpty, quoted(u"The constant \"", tag, u"\" needs to be an empty element"));
            T::appendClone(in, out, in, [&] {
                return quoted(u"Error appending the constant \"", tag, u"\" element in addArgument()");
            });
            return;
        }
        if (kind == CoreName::Cn) {
            addToken(in, out, isNumberChar, Rule::CnToken, u"Invalid number in cn argument",
                     u"Error appending the cn element in addArgument()",
                     u"Error appending the number text node element in addArgument()");
            return;
        }
        if (kind == CoreName::Ci) {
            addToken(in, out, isIdentifierChar, Rule::CiToken, u"Invalid identifier in ci argument",
                     u"Error appending the ci element in addArgument()",
                     u"Error appending the identifier text node element in addArgument()");
            return;
        }
        if (kind == CoreName::Apply) {
            Out copy = T::appendClone(
                in, out, in, [] { return std::u16string(u"Error appending an apply element in addArgument()"); });
            Node op = firstElement(in);
            if (op == nullptr)
                fail(in, Rule::ApplyOperator, u"An apply must hold an operator element");
            T::appendClone(op, copy, in, [] {
                return std::u16string(u"Error appending the operator element to the apply element in addArgument()");
            });
            const OperatorRow* row = findOperator(op);
            if (row == nullptr) {
                // tarnwick's failure carries the apply; the rule is about the operator element.
                T::fail(in, op, Rule::OperatorUnknown, quoted(u"Invalid operator \"", T::tagName(op)),
                        MathML_Exception::INVALID_EQUATION_ERR);
            }
            if (row->routine == Routine::Calculus)
                addCalculusOperator(op, copy, row->name);
            else
                addArithmeticOperator(op, copy, row->order, row->name);
            return;
        }
        if (kind == CoreName::Piecewise) {
            Out copy = T::appendClone(
                in, out, in, [] { return std::u16string(u"Error appending a piecewise element in addArgument()"); });
            Node first = firstElement(in);
            if (!is(first, CoreName::Piece))
                fail(in, Rule::PiecewisePiece, u"A piecewise must contain at least one piece element");
            for (Node child = first; child != nullptr; child = nextElement(child)) {
                if (is(child, CoreName::Piece) || is(child, CoreName::Otherwise))
                    addPiece(child, copy);
            }
            return;
        }
        // No caller hands on a name of another kind; the rule is the one that its caller tested.
        fail(in, Rule::OperandKind, quoted(u"Unknown argument type \"", tag));
    }

    static void addPiece(Node in, Out out)
    {
        if (!isElement(in) || !T::isOutput(out))
            fail(in, Rule::PieceShape, u"Invalid arguments to addPiece()", MathML_Exception::INVALID_ARGUMENTS_ERR);
        const XMLCh* tag = T::tagName(in);
        const CoreName kind = T::coreName(in).kind;
        const bool isPiece = kind == CoreName::Piece;
        if (!isPiece && kind != CoreName::Otherwise)
            fail(in, Rule::PieceShape, quoted(u"Unknown piece \"", tag));

        Out copy = T::appendClone(in, out, in, [&] { return quoted(u"Error appending piece: \"", tag); });
        Node value = firstElement(in);
        Node condition = nextElement(value);
        if (isPiece) {
            if (nextElement(condition) != nullptr)
                fail(in, Rule::PieceShape, quoted(u"Exactly two arguments expected for piece: \"", tag));
        } else if (condition != nullptr) {
            fail(in, Rule::PieceShape, quoted(u"Exactly one argument expected for piece: \"", tag));
        }
        if (!isValueKind(value))
            fail(in, Rule::PieceShape, quoted(u"Argument missing or invalid for piece: \"", tag));
        guardedAddArgument(value, copy, out, u"piece", tag);
        if (!isPiece)
            return;
        if (!is(condition, CoreName::Apply) && !is(condition, CoreName::True) && !is(condition, CoreName::False))
            fail(in, Rule::PieceShape, quoted(u"Argument missing or invalid for piece: \"", tag));
        guardedAddArgument(condition, copy, out, u"piece", tag);
    }

    static void addQualifier(Node in, Out out)
    {
        if (!isElement(in) || !T::isOutput(out))
            fail(in, Rule::QualifierShape, u"Invalid arguments to addQualifier()",
                 MathML_Exception::INVALID_ARGUMENTS_ERR);
        const XMLCh* tag = T::tagName(in);
        const CoreName kind = T::coreName(in).kind;
        const bool isBvar = kind == CoreName::Bvar;
        if (!isBvar && kind != CoreName::Degree && kind != CoreName::Logbase)
            fail(in, Rule::QualifierShape, quoted(u"Unknown qualifier \"", tag));

        Out copy = T::appendClone(in, out, in, [&] { return quoted(u"Error appending qualifier: \"", tag); });
        Node first = firstElement(in);
        Node second = nextElement(first);
        if (!isBvar) {
            if (second != nullptr)
                fail(in, Rule::QualifierShape, quoted(u"Exactly one argument expected for qualifier: \"", tag));
            if (!isValueKind(first))
                fail(in, Rule::QualifierShape, quoted(u"Argument missing or invalid for qualifier: \"", tag));
            guardedAddArgument(first, copy, out, u"qualifier", tag);
            return;
        }

        if (nextElement(second) != nullptr)
            fail(in, Rule::BvarShape, quoted(u"Exactly one or two arguments expected for qualifier: \"", tag));
        if (first == nullptr)
            fail(in, Rule::BvarShape, u"bvar qualifier requires at least one argument");
        Node degree = nullptr;
        Node variable = first;
        if (second != nullptr) {
            if (is(first, CoreName::Degree)) {
                degree = first;
                variable = second;
            } else if (is(second, CoreName::Degree)) {
                degree = second;
            } else {
                fail(in, Rule::BvarShape, u"bvar qualifier expects a degree qualifier when two arguments are present");
            }
        }
        // The degree's own failures pass out untouched, and its copy goes first.
        if (degree != nullptr)
            addQualifier(degree, copy);
        if (!isValueKind(variable))
            fail(in, Rule::BvarShape, quoted(u"Argument missing or invalid for qualifier: \"", tag));
        guardedAddArgument(variable, copy, out, u"qualifier", tag);
    }

    static void addArithmeticOperator(Node op, Out out, ArithmeticOrder order, const XMLCh* name)
    {
        using xercesc::XMLString;
        // Only the element right after root or log can be its qualifier; it never counts as an argument.
        int qualifiers = 0;
        const bool isRoot = XMLString::equals(name, u"root");
        if (isRoot || XMLString::equals(name, u"log")) {
            Node candidate = nextElement(op);
            if (is(candidate, isRoot ? CoreName::Degree : CoreName::Logbase)) {
                addQualifier(candidate, out);
                qualifiers = 1;
            }
            order = UNARY;
        }

        int position = 0;
        int count = 0;
        T::guard(
            out,
            [&] {
                for (Node argument = nextElement(op); argument != nullptr; argument = nextElement(argument)) {
                    if (++position <= qualifiers)
                        continue;
                    if (!isValueKind(argument))
                        fail(argument, Rule::OperandKind,
                             quoted(u"Argument is incompatible with an arithmetic operator: \"", name));
                    ++count;
                    addArgument(argument, out);
                }
            },
            [&] {
                return quoted(u"Something happened to give a DOMException while adding the arguments of the "
                              u"arithmetic operator: \"",
                              name);
            },
            [&] {
                return quoted(u"An error occured while trying to add the arguments of the arithmetic operator: \"",
                              name);
            });

        switch (order) {
        case UNARY:
            if (count != 1)
                fail(op, Rule::OperatorArity, quoted(u"Need exactly one argument for the unary operator: \"", name));
            break;
        case BINARY:
            if (count != 2)
                fail(op, Rule::OperatorArity, quoted(u"Need exactly two arguments for the binary operator: \"", name));
            break;
        case NARY:
            if (count < 2)
                fail(op, Rule::OperatorArity, quoted(u"Need at least two arguments for the N-ary operator: \"", name));
            break;
        case UNARY_BINARY:
            if (count != 1 && count != 2)
                fail(op, Rule::OperatorArity,
                     quoted(u"Need exactly one or two arguments for the unary/binary operator: \"", name));
            break;
        default:
            fail(op, Rule::OperatorArity, quoted(u"Unknown order for the operator: \"", name));
        }
    }

    static void addCalculusOperator(Node op, Out out, const XMLCh* name)
    {
        if (!xercesc::XMLString::equals(name, u"diff"))
            fail(op, Rule::OperatorUnknown, quoted(u"Invalid calculus operator: \"", name));
        Node first = nextElement(op);
        Node second = nextElement(first);
        if (nextElement(second) != nullptr)
            fail(op, Rule::DiffShape, u"diff operator expects exactly one or two arguments");
        if (first == nullptr)
            fail(op, Rule::DiffShape, u"diff operator requires at least one argument");

        Node bvar = nullptr;
        Node expression = first;
        if (second != nullptr) {
            if (is(first, CoreName::Bvar)) {
                bvar = first;
                expression = second;
            } else if (is(second, CoreName::Bvar)) {
                bvar = second;
            } else {
                fail(op, Rule::DiffShape,
                     u"diff operator requires a \"bvar\" qualifier when two arguments are present");
            }
        }
        if (bvar != nullptr)
            addQualifier(bvar, out);
        if (!isValueKind(expression))
            fail(expression, Rule::OperandKind, u"Argument is incompatible with an diff operator");
        addArgument(expression, out);
    }
};

} // namespace mathml::detail
