// SBML's rules for the mathematics of its models, Levels 2 and 3: the elements, attributes and operand counts
// each version allows, csymbol, cn and ci, lambda, and the kinds of values. One walk over a math element of the
// compact tree; names are handed to the model around it, which resolves them when the model ends.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CellmlRules.hpp"
#include "MathLint.hpp"

namespace mathml::detail {

using tarnwick::MathAttribute;
using tarnwick::MathNode;
using tarnwick::SbmlContext;
using tarnwick::SbmlMathRole;
using tarnwick::SbmlReference;
using tarnwick::SbmlVersion;

enum class SbmlRule : std::uint8_t {
    ElementNotAllowed,
    AttributeNotAllowed,
    LambdaMisplaced,
    CsymbolUnknown,
    OperatorArity,
    ApplyOperator,
    ConstantEmpty,
    BvarInvalid,
    FunctionBodySymbol,
    VariableUndeclared,
    RateofTarget,
    CiToken,
    NumberInvalid,
    CnNotation,
    UnitsInvalid,
    ValueKind,
    PackageMathUnchecked,
};

enum class SbmlRole : std::uint8_t {
    Operator,
    Ci,
    Cn,
    Csymbol,
    NumberConstant,
    BooleanConstant,
    Apply,
    Piecewise,
    Piece,
    Otherwise,
    Semantics,
    Annotation,
    Lambda,
    Bvar,
    Degree,
    Logbase,
    Sep,
};

struct SbmlElement {
    SbmlVersion since = SbmlVersion::L2V1;
    SbmlRole role = SbmlRole::Operator;
    const ProfileOperator* op = nullptr;
    ElementRole qualifier = ElementRole::Other; // root takes a degree, log a logbase
};

inline const SbmlElement* sbmlElement(std::u16string_view name)
{
    static const std::unordered_map<std::u16string_view, SbmlElement> table = [] {
        // min, max (0: no bound), operands, result.
        static constexpr ProfileOperator kNary{0, 0, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kLogic{0, 0, ValueType::Boolean, ValueType::Boolean};
        static constexpr ProfileOperator kExtremum{1, 0, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kEquality{2, 0, ValueType::Either, ValueType::Boolean};
        static constexpr ProfileOperator kOrder{2, 0, ValueType::Number, ValueType::Boolean};
        static constexpr ProfileOperator kNotEqual{2, 2, ValueType::Either, ValueType::Boolean};
        static constexpr ProfileOperator kBinary{2, 2, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kImplies{2, 2, ValueType::Boolean, ValueType::Boolean};
        static constexpr ProfileOperator kMinus{1, 2, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kUnary{1, 1, ValueType::Number, ValueType::Number};
        static constexpr ProfileOperator kNot{1, 1, ValueType::Boolean, ValueType::Boolean};
        std::unordered_map<std::u16string_view, SbmlElement> map;
        const auto op = [&map](const char16_t* name, const ProfileOperator& row,
                               SbmlVersion since = SbmlVersion::L2V1) {
            SbmlElement& element = map[name];
            element.op = &row;
            element.since = since;
        };
        for (const char16_t* name :
             {u"sin",    u"cos",    u"tan",     u"sec",     u"csc",     u"cot",      u"sinh",    u"cosh",
              u"tanh",   u"sech",   u"csch",    u"coth",    u"arcsin",  u"arccos",   u"arctan",  u"arcsec",
              u"arccsc", u"arccot", u"arcsinh", u"arccosh", u"arctanh", u"arcsech",  u"arccsch", u"arccoth",
              u"abs",    u"exp",    u"ln",      u"floor",   u"ceiling", u"factorial"})
            op(name, kUnary);
        op(u"root", kUnary);
        map[u"root"].qualifier = ElementRole::Degree;
        op(u"log", kUnary);
        map[u"log"].qualifier = ElementRole::Logbase;
        op(u"plus", kNary);
        op(u"times", kNary);
        for (const char16_t* name : {u"and", u"or", u"xor"})
            op(name, kLogic);
        op(u"not", kNot);
        op(u"eq", kEquality);
        for (const char16_t* name : {u"gt", u"lt", u"geq", u"leq"})
            op(name, kOrder);
        op(u"neq", kNotEqual);
        op(u"divide", kBinary);
        op(u"power", kBinary);
        op(u"minus", kMinus);
        op(u"max", kExtremum, SbmlVersion::L3V2);
        op(u"min", kExtremum, SbmlVersion::L3V2);
        op(u"quotient", kBinary, SbmlVersion::L3V2);
        op(u"rem", kBinary, SbmlVersion::L3V2);
        op(u"implies", kImplies, SbmlVersion::L3V2);
        const std::pair<const char16_t*, SbmlRole> roles[] = {
            {u"ci", SbmlRole::Ci},
            {u"cn", SbmlRole::Cn},
            {u"csymbol", SbmlRole::Csymbol},
            {u"pi", SbmlRole::NumberConstant},
            {u"exponentiale", SbmlRole::NumberConstant},
            {u"notanumber", SbmlRole::NumberConstant},
            {u"infinity", SbmlRole::NumberConstant},
            {u"true", SbmlRole::BooleanConstant},
            {u"false", SbmlRole::BooleanConstant},
            {u"apply", SbmlRole::Apply},
            {u"piecewise", SbmlRole::Piecewise},
            {u"piece", SbmlRole::Piece},
            {u"otherwise", SbmlRole::Otherwise},
            {u"semantics", SbmlRole::Semantics},
            {u"annotation", SbmlRole::Annotation},
            {u"annotation-xml", SbmlRole::Annotation},
            {u"lambda", SbmlRole::Lambda},
            {u"bvar", SbmlRole::Bvar},
            {u"degree", SbmlRole::Degree},
            {u"logbase", SbmlRole::Logbase},
            {u"sep", SbmlRole::Sep},
        };
        for (const auto& [name, role] : roles)
            map[name].role = role;
        return map;
    }();
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

inline const char16_t* sbmlVersionName(SbmlVersion version)
{
    static const char16_t* const kNames[] = {u"L2V1", u"L2V2", u"L2V3", u"L2V4", u"L2V5", u"L3V1", u"L3V2"};
    return kNames[static_cast<std::size_t>(version)];
}

inline const char16_t* sbmlNamespace(SbmlVersion version)
{
    static const char16_t* const kNamespaces[] = {u"http://www.sbml.org/sbml/level2",
                                                  u"http://www.sbml.org/sbml/level2/version2",
                                                  u"http://www.sbml.org/sbml/level2/version3",
                                                  u"http://www.sbml.org/sbml/level2/version4",
                                                  u"http://www.sbml.org/sbml/level2/version5",
                                                  u"http://www.sbml.org/sbml/level3/version1/core",
                                                  u"http://www.sbml.org/sbml/level3/version2/core"};
    return kNamespaces[static_cast<std::size_t>(version)];
}

// An SId: a letter or '_', then letters, digits and '_'.
inline bool isSbmlId(std::u16string_view text)
{
    if (text.empty() || !(isLetter(text[0]) || text[0] == u'_'))
        return false;
    for (const char16_t c : text) {
        if (!isIdentifierChar(c))
            return false;
    }
    return true;
}

// Whether an optionally signed string of digits fits a 32-bit int.
inline bool fitsInt32(std::u16string_view text)
{
    const bool negative = !text.empty() && text[0] == u'-';
    std::size_t i = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    while (i + 1 < text.size() && text[i] == u'0')
        ++i;
    if (text.size() - i > 10)
        return false;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i)
        value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1U : 0U);
}

// Whether a decimal (with an optional exponent) is finite as a double.
inline bool fitsDouble(std::u16string_view mantissa, std::u16string_view exponent)
{
    std::string text;
    for (const char16_t c : mantissa)
        text += static_cast<char>(c);
    if (!exponent.empty()) {
        text += 'e';
        for (const char16_t c : exponent)
            text += static_cast<char>(c);
    }
    // An exponent of more digits than strtod reads whole cannot be finite unless the mantissa is zero.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return value <= std::numeric_limits<double>::max() && value >= -std::numeric_limits<double>::max();
}

// The sink of the walk: findings and names.
struct SbmlSink {
    virtual ~SbmlSink() = default;
    virtual void report(const MathNode* node, const MathNode* statement, SbmlRule rule, std::u16string message,
                        bool warning) = 0;
    virtual void reference(const SbmlReference& name) = 0;
};

// What a walk writes as it goes, kept from one math element to the next so that it allocates once.
struct SbmlScratch {
    std::vector<std::u16string> bvars;
    std::u16string text, before, after;
};

class SbmlRules {
public:
    SbmlRules(SbmlSink& sink, const SbmlContext& context, SbmlScratch& scratch)
        : fSink(sink), fContext(context), fBvars(scratch.bvars), fText(scratch.text), fBefore(scratch.before),
          fAfter(scratch.after)
    {}

    void checkMath(const MathNode* math)
    {
        const MathNode* first = firstElement(math);
        for (const MathNode* child = first; child != nullptr; child = nextElement(child)) {
            fStatement = child;
            if (child != first) {
                report(child, SbmlRule::ElementNotAllowed, u"A math element holds exactly one expression", u"10201");
                continue;
            }
            if (fContext.role == SbmlMathRole::Function) {
                functionRoot(child);
                continue;
            }
            if (fContext.role == SbmlMathRole::Free && role(child) == SbmlRole::Lambda) {
                lambda(child);
                continue;
            }
            const ValueType got = value(child);
            if (fContext.role == SbmlMathRole::Number)
                expect(child, got, ValueType::Number, fContext.holder, u"10217");
            else if (fContext.role == SbmlMathRole::Boolean)
                expect(child, got, ValueType::Boolean, fContext.holder, u"10217");
        }
    }

private:
    struct Seen {
        const XMLCh* tag = nullptr;
        const SbmlElement* element = nullptr;
    };

    bool atLeast(SbmlVersion version) const { return fContext.version >= version; }
    bool level3() const { return atLeast(SbmlVersion::L3V1); }

    static const MathNode* firstElement(const MathNode* node)
    {
        const MathNode* child = node->firstChild;
        while (child != nullptr && child->kind != MathNode::Element)
            child = child->nextSibling;
        return child;
    }
    static const MathNode* nextElement(const MathNode* node)
    {
        const MathNode* child = node->nextSibling;
        while (child != nullptr && child->kind != MathNode::Element)
            child = child->nextSibling;
        return child;
    }
    static std::u16string_view localName(const MathNode* node)
    {
        std::u16string_view name(node->name);
        const std::size_t colon = name.find(u':');
        return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
    }
    static std::u16string named(const char16_t* prefix, std::u16string_view name, const char16_t* suffix = u"\"")
    {
        return tarnwick::quotedShown(prefix, name, suffix);
    }
    static std::u16string_view trimmed(std::u16string_view text)
    {
        const auto [begin, end] = trimmedRange(text.data(), text.size());
        return text.substr(begin, end - begin);
    }
    static const XMLCh* attribute(const MathNode* node, const XMLCh* uri, const XMLCh* localName)
    {
        for (const MathAttribute* at = node->attributes; at != nullptr; at = at->next) {
            // The builder's names are constants, so the pointers mostly match; equal literals of other
            // translation units need not share one address, so the text decides then.
            if ((at->localName == localName || xercesc::XMLString::equals(at->localName, localName)) &&
                (at->uri == uri || xercesc::XMLString::equals(at->uri, uri)))
                return at->value;
        }
        return nullptr;
    }

    // The element as the version reads it, or nullptr for one that is not MathML or not known to SBML.
    const SbmlElement* lookUp(const MathNode* node)
    {
        if (node->foreign)
            return nullptr;
        Seen& slot = fSeen[(reinterpret_cast<std::uintptr_t>(node->name) >> 4U) & 63U];
        if (slot.tag != node->name)
            slot = Seen{node->name, sbmlElement(localName(node))};
        return slot.element;
    }
    SbmlRole role(const MathNode* node)
    {
        const SbmlElement* element = lookUp(node);
        return element == nullptr ? SbmlRole::Operator : element->role;
    }

    void report(const MathNode* node, SbmlRule rule, std::u16string message, const char16_t* number,
                bool warning = false)
    {
        message += u" (SBML ";
        message += sbmlVersionName(fContext.version);
        message += u", ";
        message += number;
        message += u")";
        fSink.report(node, fStatement, rule, std::move(message), warning);
    }

    // Whether the element may appear at all, with the attributes it carries; reports it when not.
    const SbmlElement* admit(const MathNode* node)
    {
        const SbmlElement* element = lookUp(node);
        if (element == nullptr || !atLeast(element->since)) {
            if (fContext.packages && (node->foreign || element == nullptr)) {
                report(node, SbmlRule::PackageMathUnchecked,
                       named(u"Element \"", node->name,
                             u"\" is not SBML core mathematics; a required package may define it, which is not "
                             u"checked"),
                       u"section 3.4.1", true);
                return nullptr;
            }
            if (node->foreign)
                report(node, SbmlRule::ElementNotAllowed,
                       named(u"Element \"", node->name, u"\" is not MathML and cannot appear in mathematics"),
                       u"10201");
            else
                report(node, SbmlRule::ElementNotAllowed,
                       named(u"Element \"", localName(node), u"\" is not allowed in SBML mathematics"), u"10202");
            return nullptr;
        }
        attributes(node, *element);
        return element;
    }

    void attributes(const MathNode* node, const SbmlElement& element)
    {
        const SbmlRole is = element.role;
        for (const MathAttribute* at = node->attributes; at != nullptr; at = at->next) {
            const std::u16string_view name(at->localName);
            bool allowed = false;
            const char16_t* number = u"10203";
            if (at->uri == tarnwick::kSbmlOtherUri) {
                allowed = false;
                number = u"10206";
            } else if (at->uri == tarnwick::kSbmlUnitsUri) {
                allowed = level3() && is == SbmlRole::Cn;
                number = u"10220";
            } else if (name == u"type") {
                allowed = is == SbmlRole::Cn;
            } else if (name == u"encoding") {
                allowed = is == SbmlRole::Csymbol || (atLeast(SbmlVersion::L2V3) && is == SbmlRole::Annotation);
            } else if (name == u"definitionURL") {
                allowed = is == SbmlRole::Csymbol || (atLeast(SbmlVersion::L2V3) && is == SbmlRole::Semantics) ||
                          (atLeast(SbmlVersion::L2V5) && is == SbmlRole::Ci);
                number = u"10204";
            }
            if (!allowed)
                report(node, SbmlRule::AttributeNotAllowed,
                       named(u"Attribute \"", at->uri == tarnwick::kSbmlOtherUri ? at->value : at->localName,
                             u"\" is not allowed on \"") +
                           named(u"", localName(node)),
                       number);
        }
    }

    void expect(const MathNode* node, ValueType got, ValueType wanted, std::u16string_view where,
                const char16_t* number)
    {
        if (got == ValueType::Either || wanted == ValueType::Either || got == wanted)
            return;
        // Level 3 Version 2 reads true as 1 and a number as a truth value: legal, but most likely a slip.
        report(node, SbmlRule::ValueKind,
               named(got == ValueType::Boolean ? u"A boolean stands where \"" : u"A number stands where \"", where,
                     wanted == ValueType::Boolean ? u"\" takes a boolean" : u"\" takes a number"),
               number, atLeast(SbmlVersion::L3V2));
    }

    // The kind of the value that `node` stands for; reports what is wrong with it.
    ValueType value(const MathNode* node)
    {
        const SbmlElement* element = admit(node);
        if (element == nullptr)
            return ValueType::Either;
        switch (element->role) {
        case SbmlRole::Ci:
            return ci(node);
        case SbmlRole::Cn:
            cn(node);
            return ValueType::Number;
        case SbmlRole::Csymbol:
            return csymbolValue(node);
        case SbmlRole::NumberConstant:
        case SbmlRole::BooleanConstant:
            if (firstElement(node) != nullptr)
                report(node, SbmlRule::ConstantEmpty,
                       named(u"The constant \"", localName(node), u"\" needs to be an empty element"), u"10202");
            return element->role == SbmlRole::BooleanConstant ? ValueType::Boolean : ValueType::Number;
        case SbmlRole::Apply:
            return apply(node);
        case SbmlRole::Piecewise:
            return piecewise(node);
        case SbmlRole::Semantics:
            return semantics(node, false);
        case SbmlRole::Lambda:
            report(node, SbmlRule::LambdaMisplaced, u"A lambda stands only at the top of a function definition's math",
                   u"10208");
            return ValueType::Either;
        default:
            report(node, SbmlRule::ElementNotAllowed,
                   named(u"Element \"", localName(node), u"\" cannot stand as a value here"), u"10202");
            return ValueType::Either;
        }
    }

    // A semantics: one expression (or, at a function definition's top, its lambda) and annotations after it.
    ValueType semantics(const MathNode* node, bool function)
    {
        const MathNode* first = firstElement(node);
        for (const MathNode* other = first == nullptr ? nullptr : nextElement(first); other != nullptr;
             other = nextElement(other)) {
            const SbmlElement* element = lookUp(other);
            if (element == nullptr || element->role != SbmlRole::Annotation)
                report(other, SbmlRule::ElementNotAllowed,
                       named(u"Element \"", other->name, u"\" cannot follow the expression of a semantics"), u"10202");
            else
                attributes(other, *element);
        }
        if (first == nullptr) {
            report(node, SbmlRule::ElementNotAllowed, u"A semantics needs an expression as its first child", u"10202");
            return ValueType::Either;
        }
        if (function && role(first) == SbmlRole::Lambda) {
            lambda(first);
            return ValueType::Either;
        }
        return value(first);
    }

    // A function definition's math: a lambda, or from L2V3 on a semantics around it.
    void functionRoot(const MathNode* node)
    {
        const SbmlRole is = role(node);
        if (is == SbmlRole::Lambda) {
            if (admit(node) != nullptr)
                lambda(node);
            return;
        }
        const MathNode* first = is == SbmlRole::Semantics && !node->foreign ? firstElement(node) : nullptr;
        if (first != nullptr && role(first) == SbmlRole::Lambda && !first->foreign) {
            if (admit(node) == nullptr)
                return;
            if (!atLeast(SbmlVersion::L2V3))
                report(node, SbmlRule::LambdaMisplaced,
                       u"A function definition's math holds a lambda, not inside a semantics before L2V3", u"20301");
            semantics(node, true);
            return;
        }
        report(node, SbmlRule::LambdaMisplaced, u"A function definition's math holds a lambda", u"20301");
        fInFunction = true;
        value(node);
        fInFunction = false;
    }

    // bvars, each one ci, then exactly one body, with no lambda inside.
    void lambda(const MathNode* node)
    {
        fBvars.clear();
        fInFunction = true;
        const MathNode* body = nullptr;
        bool extra = false;
        for (const MathNode* child = firstElement(node); child != nullptr; child = nextElement(child)) {
            if (role(child) == SbmlRole::Bvar && !child->foreign && body == nullptr) {
                bvar(child);
            } else if (body == nullptr) {
                body = child;
            } else {
                extra = true;
                report(child, SbmlRule::ElementNotAllowed, u"A lambda holds its bvars and then exactly one body",
                       u"20305");
            }
        }
        fSink.reference(
            SbmlReference{node, fStatement, SbmlReference::Lambda, {}, static_cast<unsigned>(fBvars.size()), true});
        if (body == nullptr && !extra)
            report(node, SbmlRule::ElementNotAllowed, u"A lambda needs a body after its bvars", u"20305");
        else if (body != nullptr)
            value(body);
        fInFunction = false;
    }

    void bvar(const MathNode* node)
    {
        admit(node);
        const MathNode* first = firstElement(node);
        if (first == nullptr || nextElement(first) != nullptr || role(first) != SbmlRole::Ci || first->foreign) {
            report(node, SbmlRule::BvarInvalid, u"A bvar holds exactly one ci, the argument's name", u"20308");
            return;
        }
        admit(first);
        std::u16string_view name;
        if (token(first, name))
            fBvars.emplace_back(name);
    }

    // The trimmed text of a ci, or false (reported) when it is no SId.
    bool token(const MathNode* node, std::u16string_view& name)
    {
        fText.clear();
        for (const MathNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
            if (child->kind == MathNode::Element) {
                report(node, SbmlRule::CiToken, u"A ci holds a name as text only", u"10202");
                return false;
            }
            if (child->kind == MathNode::Text || child->kind == MathNode::CData)
                fText.append(child->text, child->length);
        }
        name = trimmed(fText);
        if (!isSbmlId(name)) {
            report(node, SbmlRule::CiToken, named(u"Invalid identifier \"", name, u"\" in ci: not an SBML SId"),
                   u"section 3.4.3");
            return false;
        }
        return true;
    }

    ValueType ci(const MathNode* node)
    {
        std::u16string_view name;
        if (!token(node, name))
            return ValueType::Either;
        if (fInFunction) {
            for (const std::u16string& bound : fBvars) {
                if (bound == name)
                    return ValueType::Either;
            }
            report(node, SbmlRule::VariableUndeclared,
                   named(u"Variable \"", name, u"\" in a function definition's body is none of its bvars"), u"20304");
            return ValueType::Either;
        }
        fSink.reference(SbmlReference{node, fStatement, SbmlReference::Value, name, 0, false});
        return ValueType::Number;
    }

    enum class Symbol : std::uint8_t { Unknown, Time, Delay, Avogadro, RateOf };

    // The csymbol's meaning; reports an unknown one, or one the version or the place does not allow.
    Symbol symbol(const MathNode* node)
    {
        const XMLCh* encoding = attribute(node, u"", u"encoding");
        const XMLCh* url = attribute(node, u"", u"definitionURL");
        if (encoding == nullptr || std::u16string_view(trimmed(encoding)) != u"text") {
            report(node, SbmlRule::CsymbolUnknown, u"A csymbol needs encoding=\"text\"", u"section 3.4.6");
            return Symbol::Unknown;
        }
        const std::u16string_view given = url == nullptr ? u"" : trimmed(url);
        struct Known {
            const char16_t* url;
            Symbol symbol;
            SbmlVersion since;
        };
        static constexpr Known kKnown[] = {
            {u"http://www.sbml.org/sbml/symbols/time", Symbol::Time, SbmlVersion::L2V1},
            {u"http://www.sbml.org/sbml/symbols/delay", Symbol::Delay, SbmlVersion::L2V1},
            {u"http://www.sbml.org/sbml/symbols/avogadro", Symbol::Avogadro, SbmlVersion::L3V1},
            {u"http://www.sbml.org/sbml/symbols/rateOf", Symbol::RateOf, SbmlVersion::L3V2},
        };
        Symbol found = Symbol::Unknown;
        for (const Known& known : kKnown) {
            if (given == known.url && atLeast(known.since))
                found = known.symbol;
        }
        if (found == Symbol::Unknown) {
            if (fContext.packages)
                report(node, SbmlRule::PackageMathUnchecked,
                       named(u"The csymbol \"", given,
                             u"\" is not SBML core's; a required package may define it, which is not checked"),
                       u"section 3.4.6", true);
            else
                report(node, SbmlRule::CsymbolUnknown,
                       named(u"The csymbol \"", given, u"\" is not one that SBML ") +
                           sbmlVersionName(fContext.version) + u" defines",
                       u"10205");
            return Symbol::Unknown;
        }
        // What a function's body may not use, per version.
        const bool forbidden = fInFunction && atLeast(SbmlVersion::L2V2) &&
                               (found == Symbol::Time || (found == Symbol::Delay && atLeast(SbmlVersion::L2V5)) ||
                                found == Symbol::Avogadro || found == Symbol::RateOf);
        if (forbidden)
            report(node, SbmlRule::FunctionBodySymbol,
                   named(u"The csymbol \"", given, u"\" cannot appear in a function definition's body"), u"20304");
        return found;
    }

    ValueType csymbolValue(const MathNode* node)
    {
        const Symbol found = symbol(node);
        if (found == Symbol::Delay || found == Symbol::RateOf)
            report(node, SbmlRule::ApplyOperator,
                   u"The csymbol is a function: it stands first in an apply, before its operands", u"section 3.4.6");
        return ValueType::Number;
    }

    ValueType apply(const MathNode* node)
    {
        const MathNode* op = firstElement(node);
        if (op == nullptr) {
            report(node, SbmlRule::ApplyOperator, u"An apply needs an operator or a function first", u"10218");
            return ValueType::Either;
        }
        const SbmlElement* element = admit(op);
        if (element == nullptr) {
            operands(op, ValueType::Either, u"");
            return ValueType::Either;
        }
        if (element->role == SbmlRole::Ci)
            return call(node, op);
        if (element->role == SbmlRole::Csymbol) {
            const Symbol found = symbol(op);
            if (found == Symbol::Delay || found == Symbol::RateOf) {
                const unsigned count = operands(op, ValueType::Number, localName(op));
                const unsigned wanted = found == Symbol::Delay ? 2 : 1;
                if (count != wanted)
                    report(op, SbmlRule::OperatorArity,
                           found == Symbol::Delay ? u"The csymbol delay takes exactly two operands"
                                                  : u"The csymbol rateOf takes exactly one operand",
                           u"10218");
                const MathNode* target = nextElement(op);
                if (found == Symbol::RateOf && count == 1 && role(target) != SbmlRole::Ci)
                    report(target, SbmlRule::RateofTarget, u"The operand of rateOf is a ci", u"10223");
                return ValueType::Number;
            }
            if (found != Symbol::Unknown)
                report(op, SbmlRule::ApplyOperator, u"The csymbol is a value, not a function", u"10218");
            operands(op, ValueType::Either, u"");
            return ValueType::Either;
        }
        if (element->op == nullptr) {
            report(op, SbmlRule::ApplyOperator, named(u"Element \"", localName(op), u"\" is not an operator"),
                   u"10218");
            operands(op, ValueType::Either, u"");
            return ValueType::Either;
        }
        if (firstElement(op) != nullptr)
            report(op, SbmlRule::ElementNotAllowed,
                   named(u"The operator \"", localName(op), u"\" needs to be an empty element"), u"10202");
        const std::u16string_view name = localName(op);
        const ProfileOperator& row = *element->op;
        ValueType sides = ValueType::Either;
        unsigned count = 0;
        for (const MathNode* operand = nextElement(op); operand != nullptr; operand = nextElement(operand)) {
            const SbmlRole is = role(operand);
            if ((is == SbmlRole::Degree || is == SbmlRole::Logbase) && !operand->foreign) {
                const bool fits =
                    operand == nextElement(op) && (is == SbmlRole::Degree ? element->qualifier == ElementRole::Degree
                                                                          : element->qualifier == ElementRole::Logbase);
                if (fits) {
                    qualifier(operand);
                } else {
                    report(operand, SbmlRule::ElementNotAllowed,
                           named(u"Element \"", localName(operand), u"\" does not belong to \"") + named(u"", name),
                           u"10202");
                }
                continue;
            }
            ++count;
            const ValueType got = value(operand);
            if (row.operands == ValueType::Either) {
                // Both sides of eq and neq are of one kind.
                if (sides == ValueType::Either)
                    sides = got;
                else
                    expect(operand, got, sides, name, u"10211");
            } else {
                expect(operand, got, row.operands, name, row.operands == ValueType::Boolean ? u"10209" : u"10210");
            }
        }
        arity(op, name, count, row);
        return row.result;
    }

    // Each operand checked, none counted against the operator's own rules; returns how many.
    unsigned operands(const MathNode* op, ValueType wanted, std::u16string_view name)
    {
        unsigned count = 0;
        for (const MathNode* operand = nextElement(op); operand != nullptr; operand = nextElement(operand)) {
            ++count;
            expect(operand, value(operand), wanted, name, u"10210");
        }
        return count;
    }

    ValueType call(const MathNode* apply, const MathNode* op)
    {
        std::u16string_view name;
        const bool named_ = token(op, name);
        const std::u16string function(name);
        const unsigned count = operands(op, ValueType::Either, u"");
        if (named_)
            fSink.reference(SbmlReference{op, fStatement, SbmlReference::Call, function, count, fInFunction});
        static_cast<void>(apply);
        return ValueType::Either;
    }

    void arity(const MathNode* op, std::u16string_view name, unsigned count, const ProfileOperator& row)
    {
        if (count >= row.min && (row.max == 0 || count <= row.max))
            return;
        const bool extremum = row.max == 0 && row.min == 1 && count == 0;
        const char16_t* text =
            row.max == 0         ? (row.min == 1 ? u"\" takes at least one operand" : u"\" takes at least two operands")
            : row.min == row.max ? (row.min == 1 ? u"\" takes exactly one operand" : u"\" takes exactly two operands")
                                 : u"\" takes one or two operands";
        // max and min of nothing are discouraged, not forbidden.
        report(op, SbmlRule::OperatorArity, named(u"The operator \"", name, text),
               extremum ? u"section 3.4.1" : u"10218", extremum);
    }

    // A degree or logbase: exactly one value.
    void qualifier(const MathNode* node)
    {
        admit(node);
        const MathNode* first = firstElement(node);
        if (first == nullptr || nextElement(first) != nullptr) {
            report(node, SbmlRule::OperatorArity, named(u"A \"", localName(node), u"\" holds exactly one expression"),
                   u"10218");
            return;
        }
        expect(first, value(first), ValueType::Number, localName(node), u"10210");
    }

    ValueType piecewise(const MathNode* node)
    {
        ValueType kind = ValueType::Either;
        bool first = true;
        for (const MathNode* child = firstElement(node); child != nullptr; child = nextElement(child)) {
            const SbmlRole is = child->foreign ? SbmlRole::Operator : role(child);
            const bool isPiece = is == SbmlRole::Piece;
            if (!isPiece && is != SbmlRole::Otherwise) {
                report(child, SbmlRule::ElementNotAllowed,
                       named(u"Element \"", child->name, u"\" cannot be a child of a piecewise"), u"10202");
                continue;
            }
            admit(child);
            if (!isPiece && nextElement(child) != nullptr)
                report(child, SbmlRule::ElementNotAllowed, u"An \"otherwise\" must be the last child of its piecewise",
                       u"10202");
            const MathNode* result = firstElement(child);
            const MathNode* condition = result == nullptr ? nullptr : nextElement(result);
            if (result == nullptr ||
                (isPiece ? condition == nullptr || nextElement(condition) != nullptr : condition != nullptr)) {
                report(child, SbmlRule::OperatorArity,
                       isPiece ? u"A piece holds exactly a value and a condition"
                               : u"An otherwise holds exactly one value",
                       u"10218");
                for (const MathNode* part = result; part != nullptr; part = nextElement(part))
                    value(part);
                continue;
            }
            const ValueType got = value(result);
            if (first) {
                kind = got;
            } else if (kind != got && kind != ValueType::Either && got != ValueType::Either) {
                // One kind for every value: a rule of Level 2, advice from Level 3 on.
                report(result, SbmlRule::ValueKind, u"The values of a piecewise are not all of one kind", u"10212",
                       level3());
                kind = ValueType::Either;
            }
            first = false;
            if (isPiece)
                expect(condition, value(condition), ValueType::Boolean, u"piece", u"10213");
        }
        return kind;
    }

    // A cn's text, split at its sep; false when it holds another element or several seps.
    bool parts(const MathNode* node, std::u16string& before, std::u16string& after, bool& separated)
    {
        separated = false;
        for (const MathNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
            if (child->kind == MathNode::Element) {
                if (child->foreign || role(child) != SbmlRole::Sep || separated)
                    return false;
                admit(child);
                separated = true;
            } else if (child->kind == MathNode::Text || child->kind == MathNode::CData) {
                (separated ? after : before).append(child->text, child->length);
            }
        }
        return true;
    }

    void cn(const MathNode* node)
    {
        if (const XMLCh* units = attribute(node, tarnwick::kSbmlUnitsUri, u"units"); units != nullptr && level3()) {
            const std::u16string_view name = trimmed(units);
            if (!isSbmlId(name))
                report(node, SbmlRule::UnitsInvalid, named(u"Units \"", name, u"\" are no UnitSId"), u"10311");
            else
                fSink.reference(SbmlReference{node, fStatement, SbmlReference::Units, name, 0, fInFunction});
        }
        std::u16string& before = fBefore;
        std::u16string& after = fAfter;
        before.clear();
        after.clear();
        bool separated = false;
        if (!parts(node, before, after, separated)) {
            report(node, SbmlRule::NumberInvalid, u"A cn holds a number as text, and one \"sep\" between two parts",
                   u"10207");
            return;
        }
        const XMLCh* typeAttribute = attribute(node, u"", u"type");
        const std::u16string_view type = typeAttribute != nullptr ? trimmed(typeAttribute) : u"real";
        const bool twoParts = type == u"e-notation" || type == u"rational";
        if (!twoParts && type != u"real" && type != u"integer") {
            report(node, SbmlRule::NumberInvalid, named(u"Type \"", type, u"\" is not a number type of SBML"),
                   u"10207");
            return;
        }
        const std::u16string_view first = trimmed(before);
        const std::u16string_view second = trimmed(after);
        const auto invalid = [&] {
            std::u16string shown(first);
            if (separated)
                shown.append(u"<sep/>").append(second);
            report(node, SbmlRule::NumberInvalid,
                   named(u"Invalid number \"", shown, u"\" in a cn of type \"") + named(u"", type), u"section 3.4.2");
        };
        if (separated != twoParts) {
            invalid();
            return;
        }
        const auto digit = [](char16_t c) { return isDigit(c); };
        if (type == u"integer" || type == u"rational") {
            if (!isInteger(first) || (separated && !isInteger(second)))
                invalid();
            else if (!fitsInt32(first) || (separated && !fitsInt32(second)))
                report(node, SbmlRule::NumberInvalid, u"An integer of a cn does not fit 32 bits", u"section 3.4.2");
            return;
        }
        if (type == u"e-notation") {
            if (!isDecimal(first, digit) || !isInteger(second))
                invalid();
            else if (!fitsDouble(first, second))
                report(node, SbmlRule::NumberInvalid, u"The number of a cn is too large for a double",
                       u"section 3.4.2");
            return;
        }
        bool exponent = false;
        if (!isReal(first, exponent)) {
            invalid();
            return;
        }
        if (exponent) {
            // SBML's real has no exponent, yet real models write 2e-5 there: a warning, as for CellML 1.x.
            report(
                node, SbmlRule::CnNotation,
                named(u"Number \"", first, u"\" has an exponent, which a real cn lacks: write e-notation with a sep"),
                u"section 3.4.2", true);
            return;
        }
        if (!fitsDouble(first, u""))
            report(node, SbmlRule::NumberInvalid, u"The number of a cn is too large for a double", u"section 3.4.2");
    }

    SbmlSink& fSink;
    SbmlContext fContext;
    const MathNode* fStatement = nullptr;
    bool fInFunction = false;
    std::vector<std::u16string>& fBvars;
    std::u16string &fText, &fBefore, &fAfter;
    Seen fSeen[64] = {};
};

} // namespace mathml::detail
