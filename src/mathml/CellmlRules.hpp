// CellML's rules for the mathematics of its models: the same walk over a statement as the core rules, with
// CellML's tables of elements, operators and numbers per version.
#pragma once

#include "ValidatorRules.hpp"

namespace mathml::detail {

enum class CellmlVersion : std::uint8_t { V10, V11, V20 };

enum class ProfileRule : std::uint8_t {
    ElementNotAllowed,
    ElementOutsideSubset,
    OperandKind,
    OperatorArity,
    ApplyOperator,
    ConstantEmpty,
    DiffShape,
    BvarShape,
    QualifierShape,
    PiecewisePiece,
    PieceShape,
    ValueKind,
    CiToken,
    CnToken,
    CnType,
    CnNotation,
    UnitsMissing,
};

enum class ValueType : std::uint8_t { Number, Boolean, Either };

// An operator's operands: how many, of which kind, and the kind of its result.
struct ProfileOperator {
    std::uint8_t min, max; // max 0: no upper bound
    ValueType operands, result;
};

// What an element is to the walk, so that it compares no names.
enum class ElementRole : std::uint8_t {
    Other,
    Ci,
    Cn,
    NumberConstant,
    BooleanConstant,
    Apply,
    Piecewise,
    Semantics,
    Degree,
    Logbase,
    Bvar,
    Diff,
    Root,
    Log,
};

// What CellML says of one MathML element name; absent names are neither MathML content nor allowed.
struct ProfileElement {
    bool content1x = false; // MathML 2.0 content markup: allowed in 1.0 and 1.1
    bool subset1x = false;  // in CellML 1.x's recommended subset
    bool in20 = false;      // allowed in 2.0
    const ProfileOperator* op = nullptr;
    ElementRole role = ElementRole::Other;
};

inline const ProfileElement* profileElement(std::u16string_view name)
{
    static const std::unordered_map<std::u16string_view, ProfileElement> table = [] {
        static constexpr ProfileOperator kNary{1, 0, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kLogic{1, 0, ValueType::Boolean, ValueType::Boolean};
        static constexpr ProfileOperator kEquality{2, 0, ValueType::Either, ValueType::Boolean};
        static constexpr ProfileOperator kOrder{2, 0, ValueType::Number, ValueType::Boolean};
        static constexpr ProfileOperator kNotEqual{2, 2, ValueType::Either, ValueType::Boolean};
        static constexpr ProfileOperator kBinary{2, 2, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kMinus{1, 2, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kUnary{1, 1, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kNot{1, 1, ValueType::Boolean, ValueType::Boolean};
        std::unordered_map<std::u16string_view, ProfileElement> map;
        // MathML 2.0's content elements, as its DTD lists them.
        for (const char16_t* name : {u"abs",
                                     u"and",
                                     u"apply",
                                     u"approx",
                                     u"arccos",
                                     u"arccosh",
                                     u"arccot",
                                     u"arccoth",
                                     u"arccsc",
                                     u"arccsch",
                                     u"arcsec",
                                     u"arcsech",
                                     u"arcsin",
                                     u"arcsinh",
                                     u"arctan",
                                     u"arctanh",
                                     u"arg",
                                     u"bvar",
                                     u"card",
                                     u"cartesianproduct",
                                     u"ceiling",
                                     u"ci",
                                     u"cn",
                                     u"codomain",
                                     u"complexes",
                                     u"compose",
                                     u"condition",
                                     u"conjugate",
                                     u"cos",
                                     u"cosh",
                                     u"cot",
                                     u"coth",
                                     u"csc",
                                     u"csch",
                                     u"csymbol",
                                     u"curl",
                                     u"declare",
                                     u"degree",
                                     u"determinant",
                                     u"diff",
                                     u"divergence",
                                     u"divide",
                                     u"domain",
                                     u"domainofapplication",
                                     u"emptyset",
                                     u"eq",
                                     u"equivalent",
                                     u"eulergamma",
                                     u"exists",
                                     u"exp",
                                     u"exponentiale",
                                     u"factorial",
                                     u"factorof",
                                     u"false",
                                     u"floor",
                                     u"fn",
                                     u"forall",
                                     u"gcd",
                                     u"geq",
                                     u"grad",
                                     u"gt",
                                     u"ident",
                                     u"image",
                                     u"imaginary",
                                     u"imaginaryi",
                                     u"implies",
                                     u"in",
                                     u"infinity",
                                     u"int",
                                     u"integers",
                                     u"intersect",
                                     u"interval",
                                     u"inverse",
                                     u"lambda",
                                     u"laplacian",
                                     u"lcm",
                                     u"leq",
                                     u"limit",
                                     u"list",
                                     u"ln",
                                     u"log",
                                     u"logbase",
                                     u"lowlimit",
                                     u"lt",
                                     u"matrix",
                                     u"matrixrow",
                                     u"max",
                                     u"mean",
                                     u"median",
                                     u"min",
                                     u"minus",
                                     u"mode",
                                     u"moment",
                                     u"momentabout",
                                     u"naturalnumbers",
                                     u"neq",
                                     u"not",
                                     u"notanumber",
                                     u"notin",
                                     u"notprsubset",
                                     u"notsubset",
                                     u"or",
                                     u"outerproduct",
                                     u"partialdiff",
                                     u"pi",
                                     u"piecewise",
                                     u"plus",
                                     u"power",
                                     u"primes",
                                     u"product",
                                     u"prsubset",
                                     u"quotient",
                                     u"rationals",
                                     u"real",
                                     u"reals",
                                     u"reln",
                                     u"rem",
                                     u"root",
                                     u"scalarproduct",
                                     u"sdev",
                                     u"sec",
                                     u"sech",
                                     u"selector",
                                     u"semantics",
                                     u"sep",
                                     u"set",
                                     u"setdiff",
                                     u"sin",
                                     u"sinh",
                                     u"subset",
                                     u"sum",
                                     u"tan",
                                     u"tanh",
                                     u"tendsto",
                                     u"times",
                                     u"transpose",
                                     u"true",
                                     u"union",
                                     u"uplimit",
                                     u"variance",
                                     u"vector",
                                     u"vectorproduct",
                                     u"xor",
                                     u"piece",
                                     u"otherwise",
                                     u"annotation",
                                     u"annotation-xml"})
            map[name].content1x = true;
        static const char16_t* const kTrigonometry[] = {
            u"sin",    u"cos",    u"tan",     u"sec",     u"csc",     u"cot",     u"sinh",    u"cosh",
            u"tanh",   u"sech",   u"csch",    u"coth",    u"arcsin",  u"arccos",  u"arctan",  u"arcsec",
            u"arccsc", u"arccot", u"arcsinh", u"arccosh", u"arctanh", u"arcsech", u"arccsch", u"arccoth"};
        const auto both = [&](const char16_t* name, const ProfileOperator* op) {
            ProfileElement& element = map[name];
            element.subset1x = element.in20 = true;
            element.op = op;
        };
        for (const char16_t* name : kTrigonometry)
            both(name, &kUnary);
        for (const char16_t* name : {u"plus", u"times"})
            both(name, &kNary);
        for (const char16_t* name : {u"and", u"or", u"xor"})
            both(name, &kLogic);
        both(u"eq", &kEquality);
        for (const char16_t* name : {u"gt", u"lt", u"geq", u"leq"})
            both(name, &kOrder);
        both(u"neq", &kNotEqual);
        for (const char16_t* name : {u"divide", u"power"})
            both(name, &kBinary);
        both(u"minus", &kMinus);
        for (const char16_t* name : {u"abs", u"exp", u"ln", u"log", u"root", u"floor", u"ceiling", u"diff"})
            both(name, &kUnary);
        both(u"not", &kNot);
        for (const char16_t* name :
             {u"ci", u"cn", u"sep", u"apply", u"piecewise", u"piece", u"otherwise", u"bvar", u"logbase", u"degree",
              u"pi", u"exponentiale", u"notanumber", u"infinity", u"true", u"false"})
            both(name, nullptr);
        map[u"factorial"].subset1x = true;
        map[u"factorial"].op = &kUnary;
        for (const char16_t* name : {u"semantics", u"annotation", u"annotation-xml"})
            map[name].subset1x = true;
        // In 2.0's list, but outside 1.x's subset.
        for (const char16_t* name : {u"min", u"max"}) {
            map[name].in20 = true;
            map[name].op = &kNary;
        }
        map[u"rem"].in20 = true;
        map[u"rem"].op = &kBinary;
        const std::pair<const char16_t*, ElementRole> roles[] = {
            {u"ci", ElementRole::Ci},
            {u"cn", ElementRole::Cn},
            {u"pi", ElementRole::NumberConstant},
            {u"exponentiale", ElementRole::NumberConstant},
            {u"notanumber", ElementRole::NumberConstant},
            {u"infinity", ElementRole::NumberConstant},
            {u"true", ElementRole::BooleanConstant},
            {u"false", ElementRole::BooleanConstant},
            {u"apply", ElementRole::Apply},
            {u"piecewise", ElementRole::Piecewise},
            {u"semantics", ElementRole::Semantics},
            {u"degree", ElementRole::Degree},
            {u"logbase", ElementRole::Logbase},
            {u"bvar", ElementRole::Bvar},
            {u"diff", ElementRole::Diff},
            {u"root", ElementRole::Root},
            {u"log", ElementRole::Log},
        };
        for (const auto& [name, role] : roles)
            map[name].role = role;
        return map;
    }();
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

inline const char16_t* versionName(CellmlVersion version)
{
    return version == CellmlVersion::V10 ? u"1.0" : version == CellmlVersion::V11 ? u"1.1" : u"2.0";
}

inline const char16_t* cellmlNamespace(CellmlVersion version)
{
    return version == CellmlVersion::V10   ? u"http://www.cellml.org/cellml/1.0#"
           : version == CellmlVersion::V11 ? u"http://www.cellml.org/cellml/1.1#"
                                           : u"http://www.cellml.org/cellml/2.0#";
}

// A CellML identifier of the version: 1.0 lets a digit follow the leading underscores, 1.1 does not, and 2.0 allows
// no leading underscore either.
inline bool isCellmlIdentifier(std::u16string_view text, CellmlVersion version)
{
    std::size_t i = 0;
    if (version != CellmlVersion::V20) {
        while (i < text.size() && text[i] == u'_')
            ++i;
    }
    if (i == text.size() || !(isLetter(text[i]) || (version == CellmlVersion::V10 && isDigit(text[i]))))
        return false;
    for (++i; i < text.size(); ++i) {
        if (!isIdentifierChar(text[i]))
            return false;
    }
    return true;
}

// Digits with at most one full stop, at least one digit; `digit` says which characters are digits.
template <typename IsDigit>
bool isDecimal(std::u16string_view text, IsDigit digit)
{
    std::size_t i = !text.empty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    bool any = false;
    bool stop = false;
    for (; i < text.size(); ++i) {
        if (text[i] == u'.' && !stop)
            stop = true;
        else if (digit(text[i]))
            any = true;
        else
            return false;
    }
    return any;
}

inline bool isInteger(std::u16string_view text)
{
    return isDecimal(text, [](char16_t c) { return isDigit(c); }) && text.find(u'.') == std::u16string_view::npos;
}

// A real number: a decimal, then optionally e or E and an integer exponent.
inline bool isReal(std::u16string_view text, bool& exponent)
{
    std::size_t e = 0;
    while (e < text.size() && text[e] != u'e' && text[e] != u'E')
        ++e;
    exponent = e < text.size();
    const auto digit = [](char16_t c) { return isDigit(c); };
    if (!exponent)
        return isDecimal(text, digit);
    return isDecimal(text.substr(0, e), digit) && isInteger(text.substr(e + 1));
}

inline int digitValue(char16_t c)
{
    if (isDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return -1;
}

enum class CnType : std::uint8_t {
    Real,
    Integer,
    ENotation,
    Rational,
    ComplexCartesian,
    ComplexPolar,
    Constant,
    Unknown
};

inline CnType cnType(std::u16string_view type)
{
    struct Named {
        std::u16string_view name;
        CnType type;
    };
    static constexpr Named kTypes[] = {
        {u"real", CnType::Real},
        {u"integer", CnType::Integer},
        {u"e-notation", CnType::ENotation},
        {u"rational", CnType::Rational},
        {u"complex-cartesian", CnType::ComplexCartesian},
        {u"complex-polar", CnType::ComplexPolar},
        {u"constant", CnType::Constant},
    };
    for (const Named& named : kTypes) {
        if (type == named.name)
            return named.type;
    }
    return CnType::Unknown;
}

// The rules of a CellML profile over a tree T, which provides, beyond Rules' interface:
//   isForeign(n)                 the element is outside the MathML namespace
//   attribute(n, uri, local)     an attribute's value, or nullptr; uri kNoSpace for no namespace, local one of
//                                kUnitsName, kTypeName, kBaseName
//   report(node, statement, rule, message)
//   reference(node, statement, units, name)
//                                a ci's variable (units false) or a cn's units, for the model around to resolve
//   readingOf(n)                 where the reading of n's name is kept from one math element to the next, or
//                                nullptr
// Unlike the core rules, the walk goes on after a failure: it skips only what the failure leaves unreadable.
template <typename T>
struct ProfileRules {
    using Node = typename T::Node;
    using Base = Rules<T>;

    T& tree;
    CellmlVersion version;
    Node statement = nullptr;

    // What the tables say of each name, looked up once per name: equal names share one pointer in a tree.
    struct Seen {
        const XMLCh* tag = nullptr;
        const ProfileElement* element = nullptr;
    };
    Seen seen[64] = {};

    const ProfileElement* lookUp(Node node)
    {
        if (const void** kept = tree.readingOf(node)) {
            // Read once in a run; a name of no element is kept as the table's own end.
            static const ProfileElement kNone;
            if (*kept == nullptr) {
                const ProfileElement* element = profileElement(localName(node));
                *kept = element != nullptr ? element : &kNone;
            }
            return *kept == &kNone ? nullptr : static_cast<const ProfileElement*>(*kept);
        }
        const XMLCh* tag = T::tagName(node);
        Seen& slot = seen[(reinterpret_cast<std::uintptr_t>(tag) >> 4U) & 63U];
        if (slot.tag != tag)
            slot = Seen{tag, profileElement(localName(node))};
        return slot.element;
    }

    bool is1x() const { return version != CellmlVersion::V20; }

    static std::u16string_view localName(Node node)
    {
        std::u16string_view name(T::tagName(node));
        const std::size_t colon = name.find(u':');
        return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
    }

    // Findings are rare: their text is built out of the way of the walk.
    [[gnu::cold, gnu::noinline]] static std::u16string named(const char16_t* prefix, std::u16string_view name,
                                                             const char16_t* suffix = u"\"")
    {
        return tarnwick::quotedShown(prefix, name, suffix);
    }

    [[gnu::cold, gnu::noinline]] void report(Node node, ProfileRule rule, std::u16string message)
    {
        tree.report(node, statement, rule, message);
    }

    // Every element of every statement of a math element.
    void checkMath(Node math)
    {
        for (Node child = Base::firstElement(math); child != nullptr; child = Base::nextElement(child)) {
            statement = child;
            value(child);
        }
    }

    // Whether the element may appear at all; reports it when not, and when it leaves 1.x's subset.
    const ProfileElement* admit(Node node)
    {
        if (T::isForeign(node)) {
            report(node, ProfileRule::ElementNotAllowed,
                   named(u"Element \"", T::tagName(node), u"\" is not MathML and cannot appear in mathematics"));
            return nullptr;
        }
        const ProfileElement* element = lookUp(node);
        if (element == nullptr || !(is1x() ? element->content1x : element->in20)) {
            const std::u16string_view name = localName(node);
            report(node, ProfileRule::ElementNotAllowed,
                   named(u"Element \"", name, u"\" is not allowed in CellML ") + versionName(version) +
                       u" mathematics");
            return nullptr;
        }
        if (is1x() && !element->subset1x)
            report(node, ProfileRule::ElementOutsideSubset,
                   named(u"Element \"", localName(node), u"\" is outside CellML 1.x's recommended subset of MathML"));
        return element;
    }

    // The kind of the value that `node` stands for; reports what is wrong with it.
    ValueType value(Node node, bool loose = false)
    {
        const ProfileElement* element = admit(node);
        if (element == nullptr)
            return ValueType::Either;
        switch (element->role) {
        case ElementRole::Ci:
            return ci(node);
        case ElementRole::Cn:
            cn(node);
            return ValueType::Number;
        case ElementRole::NumberConstant:
        case ElementRole::BooleanConstant:
            if (Base::firstElement(node) != nullptr)
                report(node, ProfileRule::ConstantEmpty,
                       named(u"The constant \"", localName(node), u"\" needs to be an empty element"));
            return element->role == ElementRole::BooleanConstant ? ValueType::Boolean : ValueType::Number;
        case ElementRole::Apply:
            return apply(node);
        case ElementRole::Piecewise:
            return piecewise(node);
        case ElementRole::Semantics:
            return semantics(node);
        default:
            break;
        }
        if (loose || !element->subset1x) {
            // Content markup outside the subset (a vector, a lambda, a sum's limits): only its parts are read.
            generic(node, nullptr);
            return ValueType::Either;
        }
        report(node, ProfileRule::OperandKind, named(u"Element \"", localName(node), u"\" cannot stand as a value"));
        return ValueType::Either;
    }

    void expect(Node node, ValueType got, ValueType wanted, std::u16string_view where)
    {
        if (got == ValueType::Either || wanted == ValueType::Either || got == wanted)
            return;
        report(node, ProfileRule::ValueKind,
               named(got == ValueType::Boolean ? u"A boolean stands where \"" : u"A number stands where \"", where,
                     wanted == ValueType::Boolean ? u"\" takes a boolean" : u"\" takes a number"));
    }

    ValueType semantics(Node node)
    {
        Node first = Base::firstElement(node);
        if (first == nullptr) {
            report(node, ProfileRule::OperandKind, u"A semantics needs an expression as its first child");
            return ValueType::Either;
        }
        for (Node other = Base::nextElement(first); other != nullptr; other = Base::nextElement(other)) {
            const std::u16string_view name = localName(other);
            if (T::isForeign(other) || (name != u"annotation" && name != u"annotation-xml"))
                report(other, ProfileRule::ElementNotAllowed,
                       named(u"Element \"", T::tagName(other), u"\" cannot follow the expression of a semantics"));
        }
        return value(first);
    }

    // The parts of content markup that the tables do not cover, each checked as it may appear anywhere.
    void generic(Node node, Node skip)
    {
        for (Node child = Base::firstElement(node); child != nullptr; child = Base::nextElement(child)) {
            if (child != skip)
                value(child, true);
        }
    }

    ValueType apply(Node node)
    {
        Node op = Base::firstElement(node);
        if (op == nullptr) {
            report(node, ProfileRule::ApplyOperator, u"An apply must hold an operator element");
            return ValueType::Either;
        }
        const ProfileElement* element = admit(op);
        if (element == nullptr)
            return ValueType::Either;
        const std::u16string_view name = localName(op);
        if (element->op == nullptr) {
            // 1.x: an operator outside the tables (sum, int, csymbol, a function's ci) with its operands as they are.
            const bool function = element->role == ElementRole::Ci || element->role == ElementRole::Apply ||
                                  element->role == ElementRole::Semantics;
            if (!is1x() || (element->subset1x && !function)) {
                report(op, ProfileRule::ApplyOperator, named(u"Element \"", name, u"\" is not an operator"));
                return ValueType::Either;
            }
            if (function)
                value(op, true);
            generic(node, op);
            return ValueType::Either;
        }
        if (Base::firstElement(op) != nullptr)
            report(op, ProfileRule::OperandKind, named(u"The operator \"", name, u"\" needs to be an empty element"));
        if (element->role == ElementRole::Diff)
            return diff(op);

        const ElementRole qualifierRole = element->role == ElementRole::Root  ? ElementRole::Degree
                                          : element->role == ElementRole::Log ? ElementRole::Logbase
                                                                              : ElementRole::Other;
        unsigned count = 0;
        for (Node operand = Base::nextElement(op); operand != nullptr; operand = Base::nextElement(operand)) {
            const ProfileElement* operandElement = T::isForeign(operand) ? nullptr : lookUp(operand);
            const ElementRole role = operandElement != nullptr ? operandElement->role : ElementRole::Other;
            if (role != ElementRole::Other && role == qualifierRole && operand == Base::nextElement(op)) {
                qualifier(operand);
                continue;
            }
            if (role == ElementRole::Degree || role == ElementRole::Logbase || role == ElementRole::Bvar) {
                report(operand, ProfileRule::OperandKind,
                       named(u"Element \"", localName(operand), u"\" does not belong to \"") + named(u"", name));
                continue;
            }
            ++count;
            expect(operand, value(operand), element->op->operands, name);
        }
        arity(op, name, count, *element->op);
        return element->op->result;
    }

    void arity(Node op, std::u16string_view name, unsigned count, const ProfileOperator& row)
    {
        if (count >= row.min && (row.max == 0 || count <= row.max))
            return;
        const char16_t* text = row.max == 0 ? (row.min == 1 ? u"Need at least one argument for the N-ary operator: \""
                                                            : u"Need at least two arguments for the N-ary operator: \"")
                               : row.min == row.max
                                   ? (row.min == 1 ? u"Need exactly one argument for the unary operator: \""
                                                   : u"Need exactly two arguments for the binary operator: \"")
                                   : u"Need exactly one or two arguments for the unary/binary operator: \"";
        report(op, ProfileRule::OperatorArity, named(text, name));
    }

    // A degree or logbase: exactly one value.
    void qualifier(Node node)
    {
        Node first = Base::firstElement(node);
        if (first == nullptr || Base::nextElement(first) != nullptr) {
            report(node, ProfileRule::QualifierShape,
                   named(u"Exactly one argument expected for qualifier: \"", localName(node)));
            return;
        }
        expect(first, value(first), ValueType::Number, localName(node));
    }

    // A bvar, a degree inside the bvar or beside it (one at most), and one expression.
    ValueType diff(Node op)
    {
        Node bvar = nullptr;
        Node degree = nullptr;
        unsigned expressions = 0;
        for (Node child = Base::nextElement(op); child != nullptr; child = Base::nextElement(child)) {
            const std::u16string_view name = T::isForeign(child) ? u"" : localName(child);
            if (name == u"bvar" && bvar == nullptr) {
                bvar = child;
                degree = bvarContent(child);
            } else if (name == u"degree" && degree == nullptr) {
                degree = child;
                qualifier(child);
            } else if (name == u"bvar" || name == u"degree") {
                report(child, ProfileRule::DiffShape, named(u"A diff takes one \"", name, u"\" only"));
            } else {
                ++expressions;
                expect(child, value(child), ValueType::Number, u"diff");
            }
        }
        if (bvar == nullptr)
            report(op, ProfileRule::DiffShape, u"diff operator requires a \"bvar\" qualifier");
        if (expressions != 1)
            report(op, ProfileRule::DiffShape, u"diff operator expects exactly one expression");
        return ValueType::Number;
    }

    // A bvar's variable and its optional degree; returns the degree.
    Node bvarContent(Node bvar)
    {
        Node variable = nullptr;
        Node degree = nullptr;
        bool bad = false;
        for (Node child = Base::firstElement(bvar); child != nullptr; child = Base::nextElement(child)) {
            const std::u16string_view name = T::isForeign(child) ? u"" : localName(child);
            if (name == u"degree" && degree == nullptr) {
                degree = child;
                qualifier(child);
            } else if (name == u"ci" && variable == nullptr) {
                variable = child;
                ci(child);
            } else {
                bad = true;
                value(child, true);
            }
        }
        if (bad || variable == nullptr)
            report(bvar, ProfileRule::BvarShape,
                   u"A \"bvar\" holds one ci, the bound variable, and at most a degree beside it");
        return degree;
    }

    ValueType piecewise(Node node)
    {
        ValueType kind = ValueType::Either;
        bool first = true;
        for (Node child = Base::firstElement(node); child != nullptr; child = Base::nextElement(child)) {
            const std::u16string_view name = T::isForeign(child) ? u"" : localName(child);
            const bool isPiece = name == u"piece";
            if (!isPiece && name != u"otherwise") {
                report(child, ProfileRule::PiecewisePiece,
                       named(u"Element \"", T::tagName(child), u"\" cannot be a child of a piecewise"));
                continue;
            }
            if (!isPiece && Base::nextElement(child) != nullptr)
                report(child, ProfileRule::PieceShape, u"An \"otherwise\" must be the last child of its piecewise");
            Node value_ = Base::firstElement(child);
            Node condition = Base::nextElement(value_);
            if (value_ == nullptr ||
                (isPiece ? condition == nullptr || Base::nextElement(condition) != nullptr : condition != nullptr)) {
                report(child, ProfileRule::PieceShape,
                       named(isPiece ? u"Exactly two arguments expected for piece: \""
                                     : u"Exactly one argument expected for piece: \"",
                             name));
                generic(child, nullptr);
                continue;
            }
            const ValueType got = value(value_);
            if (first)
                kind = got;
            else if (kind != got)
                kind = ValueType::Either;
            first = false;
            if (isPiece)
                expect(condition, value(condition), ValueType::Boolean, u"piece");
        }
        return kind;
    }

    // The text of a ci or cn up to `stop` (a sep), or nullptr at an element of any other name.
    // `text` views the one text node there usually is; several are joined in `joined`.
    static bool textOf(Node& child, std::u16string& joined, std::u16string_view& text)
    {
        for (; child != nullptr; child = T::nextSibling(child)) {
            if (T::isElementNode(child))
                return !T::isForeign(child) && localName(child) == u"sep";
            if (T::isTextNode(child) || T::isCDataNode(child)) {
                std::size_t length = 0;
                const XMLCh* data = T::textData(child, length);
                if (text.empty() && joined.empty()) {
                    text = std::u16string_view(data, length);
                    continue;
                }
                if (joined.empty())
                    joined.assign(text);
                joined.append(data, length);
                text = joined;
            }
        }
        return true;
    }

    static std::u16string_view trimmed(std::u16string_view text)
    {
        const auto [begin, end] = trimmedRange(text.data(), text.size());
        return text.substr(begin, end - begin);
    }

    ValueType ci(Node node)
    {
        std::u16string joined;
        std::u16string_view text;
        Node child = T::firstChild(node);
        if (!textOf(child, joined, text) || child != nullptr) {
            report(node, ProfileRule::CiToken, u"A ci holds a variable's name as text only");
            return ValueType::Either;
        }
        const std::u16string_view name = trimmed(text);
        if (!isCellmlIdentifier(name, version)) {
            report(node, ProfileRule::CiToken,
                   named(u"Invalid identifier \"", name, u"\" in ci: not a CellML ") + versionName(version) +
                       u" variable name");
            return ValueType::Either;
        }
        tree.reference(node, statement, false, name);
        return ValueType::Either;
    }

    void cn(Node node)
    {
        const XMLCh* units = T::attribute(node, cellmlNamespace(version), T::kUnitsName);
        if (units == nullptr)
            report(node, ProfileRule::UnitsMissing,
                   std::u16string(u"A cn needs a \"units\" attribute in the CellML ") + versionName(version) +
                       u" namespace");
        else
            tree.reference(node, statement, true, trimmed(units));

        std::u16string joinedBefore;
        std::u16string joinedAfter;
        std::u16string_view before;
        std::u16string_view after;
        Node child = T::firstChild(node);
        bool separated = false;
        if (!textOf(child, joinedBefore, before)) {
            report(node, ProfileRule::CnToken, u"A cn holds a number as text, and a \"sep\" between two parts");
            return;
        }
        if (child != nullptr) {
            separated = true;
            child = T::nextSibling(child);
            if (!textOf(child, joinedAfter, after) || child != nullptr) {
                report(node, ProfileRule::CnToken, u"A cn holds a number as text, and a \"sep\" between two parts");
                return;
            }
        }
        const XMLCh* typeAttribute = T::attribute(node, T::kNoSpace, T::kTypeName);
        const std::u16string_view type = typeAttribute != nullptr ? trimmed(typeAttribute) : u"real";
        const XMLCh* baseAttribute = T::attribute(node, T::kNoSpace, T::kBaseName);
        const std::u16string_view base = baseAttribute != nullptr ? trimmed(baseAttribute) : u"10";
        const std::u16string_view first = trimmed(before);
        const std::u16string_view second = trimmed(after);

        // Most cn elements name no type: the type is read once, not compared at each test below.
        const CnType kind = typeAttribute != nullptr ? cnType(type) : CnType::Real;
        const bool twoParts = kind == CnType::ENotation || kind == CnType::Rational ||
                              kind == CnType::ComplexCartesian || kind == CnType::ComplexPolar;
        if (kind == CnType::Unknown || (!is1x() && kind != CnType::Real && kind != CnType::ENotation)) {
            report(node, ProfileRule::CnType,
                   named(u"Type \"", type, u"\" is not a number type of CellML ") + versionName(version));
            return;
        }
        int radix = 10;
        if (baseAttribute != nullptr && base != u"10") {
            // Two decimal digits at most: 2 to 36.
            radix = isInteger(base) && isDigit(base[0]) && base.size() <= 2
                        ? (base.size() == 2 ? digitValue(base[0]) * 10 + digitValue(base[1]) : digitValue(base[0]))
                        : 0;
            if (!is1x() || radix < 2 || radix > 36 || (kind != CnType::Real && kind != CnType::Integer)) {
                report(node, ProfileRule::CnType,
                       named(u"Base \"", base, u"\" is not allowed for this cn in CellML ") + versionName(version));
                return;
            }
        }
        if (separated != twoParts) {
            report(node, ProfileRule::CnToken,
                   named(twoParts ? u"A cn of type \"" : u"A \"sep\" does not belong in a cn of type \"", type,
                         twoParts ? u"\" holds two parts around a \"sep\"" : u"\""));
            return;
        }
        if (kind == CnType::ComplexCartesian || kind == CnType::ComplexPolar || kind == CnType::Constant) {
            report(node, ProfileRule::CnNotation,
                   named(u"Type \"", type, u"\" is not real-valued, but a CellML model is"));
            return;
        }
        const auto invalid = [&] {
            std::u16string shown(first);
            if (separated)
                shown.append(u"<sep/>").append(second);
            report(node, ProfileRule::CnToken, named(u"Invalid number \"", shown, u"\" in cn"));
        };
        if (kind == CnType::ENotation || kind == CnType::Rational) {
            if (!(kind == CnType::Rational ? isInteger(first)
                                           : isDecimal(first, [](char16_t c) { return isDigit(c); })) ||
                !isInteger(second))
                invalid();
            return;
        }
        if (radix != 10) {
            if (!isDecimal(first, [](char16_t c) { return digitValue(c) >= 0; }) ||
                (kind == CnType::Integer && first.find(u'.') != std::u16string_view::npos)) {
                invalid();
                return;
            }
            for (const char16_t c : first) {
                if (digitValue(c) >= radix) {
                    report(node, ProfileRule::CnNotation,
                           named(u"Number \"", first, u"\" has a digit outside base ") + std::u16string(base));
                    return;
                }
            }
            return;
        }
        if (kind == CnType::Integer) {
            if (!isInteger(first))
                invalid();
            return;
        }
        bool exponent = false;
        if (!isReal(first, exponent))
            invalid();
        else if (exponent && is1x())
            report(node, ProfileRule::CnNotation,
                   named(u"Number \"", first, u"\" has an exponent, which MathML 2.0's real type of CellML 1.x lacks"));
    }
};

} // namespace mathml::detail
