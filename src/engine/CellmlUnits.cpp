// The units check of the CellML profiles: the model's units definitions as they stream by, the units of every
// statement worked out bottom-up when its math element ends, and the units on both ends of each connection.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include <xercesc/util/XMLString.hpp>

#include "CellmlScope.hpp"
#include "NameHash.hpp"
#include "ShownName.hpp"
#include "TreeBuilder.hpp"

namespace tarnwick::lint {

namespace {

using units::Unit;

std::string utf8(std::u16string_view text)
{
    std::string out;
    appendUtf8(out, text.data(), text.size());
    return out;
}

// An attribute's value trimmed, in UTF-8.
std::string trimmedUtf8(const XMLCh* value)
{
    std::u16string_view text(value);
    while (!text.empty() &&
           (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\n' || text.front() == u'\r'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\n' || text.back() == u'\r'))
        text.remove_suffix(1);
    return utf8(text);
}

std::optional<std::string> attribute(const xercesc::Attributes& attributes, const char16_t* name)
{
    const XMLCh* value = unqualifiedAttribute(attributes, name);
    if (value == nullptr)
        return std::nullopt;
    return trimmedUtf8(value);
}

std::u16string_view localName(const MathNode& node)
{
    std::u16string_view name(node.name);
    const std::size_t colon = name.find(u':');
    return colon == std::u16string_view::npos ? name : name.substr(colon + 1);
}

const MathNode* firstElement(const MathNode& node)
{
    for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == MathNode::Element)
            return child;
    }
    return nullptr;
}

const MathNode* nextElement(const MathNode& node)
{
    for (const MathNode* child = node.nextSibling; child != nullptr; child = child->nextSibling) {
        if (child->kind == MathNode::Element)
            return child;
    }
    return nullptr;
}

bool hasSep(const MathNode& node)
{
    for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == MathNode::Element)
            return true;
    }
    return false;
}

// The text of a ci or cn before any sep, trimmed.
std::u16string textOf(const MathNode& node)
{
    std::u16string text;
    for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == MathNode::Element)
            break;
        if (child->kind == MathNode::Text || child->kind == MathNode::CData)
            text.append(child->text, child->length);
    }
    const std::size_t begin = text.find_first_not_of(u" \t\r\n");
    if (begin == std::u16string::npos)
        return {};
    const std::size_t end = text.find_last_not_of(u" \t\r\n");
    return text.substr(begin, end + 1 - begin);
}

std::string tokenOf(const MathNode& node) { return utf8(textOf(node)); }

// textOf without a copy when the text is one node, as it nearly always is; `scratch` holds it otherwise.
std::u16string_view textView(const MathNode& node, std::u16string& scratch)
{
    const MathNode* only = node.firstChild;
    if (only != nullptr && (only->kind == MathNode::Text || only->kind == MathNode::CData) &&
        (only->nextSibling == nullptr || only->nextSibling->kind == MathNode::Element)) {
        const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
        std::size_t begin = 0;
        std::size_t end = only->length;
        while (begin < end && blank(only->text[begin]))
            ++begin;
        while (end > begin && blank(only->text[end - 1]))
            --end;
        return std::u16string_view(only->text + begin, end - begin);
    }
    scratch = textOf(node);
    return scratch;
}

// A cn's number, read from its text without a copy into UTF-8 when it is short: a number is ASCII, and
// anything else fails to parse either way.
std::optional<units::RealNumber> parseNumber(const MathNode& node)
{
    std::u16string scratch;
    const std::u16string_view text = textView(node, scratch);
    char ascii[64];
    if (text.size() > sizeof ascii)
        return units::parseReal(tokenOf(node));
    for (std::size_t i = 0; i < text.size(); ++i)
        ascii[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '\x01';
    return units::parseReal(std::string_view(ascii, text.size()));
}

// The ci that a statement defines: the left side of an eq, or the variable of a derivative there.
const MathNode* definedBy(const MathNode& statement)
{
    const MathNode* op = firstElement(statement);
    if (op == nullptr || localName(statement) != u"apply" || localName(*op) != u"eq")
        return nullptr;
    const MathNode* left = nextElement(*op);
    if (left != nullptr && localName(*left) == u"apply") {
        const MathNode* diff = firstElement(*left);
        if (diff == nullptr || localName(*diff) != u"diff")
            return nullptr;
        for (left = nextElement(*diff); left != nullptr && localName(*left) == u"bvar"; left = nextElement(*left)) {
        }
    }
    return left != nullptr && localName(*left) == u"ci" ? left : nullptr;
}

// A dimensionless literal: log10 of its value, and the cn it is written in.
struct Literal {
    double log10 = 0;
    const MathNode* node = nullptr;
};

const Unit kDimensionless;

// Units worked out for expressions, in chunks that never move, reused as a stack: an expression's units outlive
// those of its operands only.
class UnitStack {
public:
    std::size_t size() const { return fSize; }
    const Unit* push(Unit unit)
    {
        if (fSize == fChunks.size() * kChunk)
            fChunks.push_back(std::make_unique<Unit[]>(kChunk));
        Unit& slot = fChunks[fSize / kChunk][fSize % kChunk];
        slot = std::move(unit);
        ++fSize;
        return &slot;
    }
    // Drops what was pushed after `size`, except `kept` when it is one of those, which is moved down and returned.
    const Unit* keep(std::size_t size, const Unit* kept)
    {
        for (std::size_t i = size; i < fSize; ++i) {
            if (&fChunks[i / kChunk][i % kChunk] == kept) {
                if (i == size) {
                    fSize = size + 1;
                    return kept;
                }
                Unit moved = *kept;
                fSize = size;
                return push(std::move(moved));
            }
        }
        fSize = size;
        return kept;
    }

private:
    static constexpr std::size_t kChunk = 64;
    std::vector<std::unique_ptr<Unit[]>> fChunks;
    std::size_t fSize = 0;
};

// What an expression stands for, as far as units go. Small and trivially copied, as the walk makes one per element:
// the units are the catalog's or the walk's own.
struct Value {
    enum Kind : std::uint8_t { Unknown, Boolean, Any, Known };
    Kind kind = Unknown;
    const Unit* unit = &kDimensionless;
    std::string_view name;          // the units as the model names them, or the expression's kind; outlives the walk
    const MathNode* leaf = nullptr; // the ci or cn it is, shown as "[ci V]"; none for an expression
    std::optional<double> constant; // known from literals and arithmetic on them
    // The dimensionless literals in it, for telling hand-made conversion factors: a range of the walk's list, where
    // each expression leaves its own after those of the expressions before it.
    std::uint32_t literalsBegin = 0, literalsEnd = 0;
};

// Operands as they lie on the walk's stack, by index: a qualifier or a bvar worked out later may grow the stack.
struct Values {
    const std::vector<Value>* stack;
    std::size_t base, count;
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const Value& operator[](std::size_t i) const { return (*stack)[base + i]; }
    const Value* begin() const { return stack->data() + base; }
    const Value* end() const { return stack->data() + base + count; }
};

Value unknown() { return Value{}; }

// What an element is to the walk.
enum class Op : std::uint8_t {
    Other,
    Ci,
    Cn,
    Apply,
    Piecewise,
    Semantics,
    Boolean,
    Pi,
    E,
    AnyValue,
    Plus,
    Minus,
    Min,
    Max,
    Rem,
    Relation,
    Times,
    Divide,
    Power,
    Root,
    SameUnits,
    Dimensionless,
    Log,
    Diff,
    Logic,
    Qualifier,
    Bvar
};

Op opOf(std::u16string_view name)
{
    static const std::unordered_map<std::u16string_view, Op> table = [] {
        std::unordered_map<std::u16string_view, Op> map = {
            {u"ci", Op::Ci},
            {u"cn", Op::Cn},
            {u"apply", Op::Apply},
            {u"piecewise", Op::Piecewise},
            {u"semantics", Op::Semantics},
            {u"true", Op::Boolean},
            {u"false", Op::Boolean},
            {u"pi", Op::Pi},
            {u"exponentiale", Op::E},
            {u"infinity", Op::AnyValue},
            {u"notanumber", Op::AnyValue},
            {u"plus", Op::Plus},
            {u"minus", Op::Minus},
            {u"min", Op::Min},
            {u"max", Op::Max},
            {u"rem", Op::Rem},
            {u"eq", Op::Relation},
            {u"neq", Op::Relation},
            {u"gt", Op::Relation},
            {u"lt", Op::Relation},
            {u"geq", Op::Relation},
            {u"leq", Op::Relation},
            {u"times", Op::Times},
            {u"divide", Op::Divide},
            {u"power", Op::Power},
            {u"root", Op::Root},
            {u"abs", Op::SameUnits},
            {u"floor", Op::SameUnits},
            {u"ceiling", Op::SameUnits},
            {u"exp", Op::Dimensionless},
            {u"ln", Op::Dimensionless},
            {u"factorial", Op::Dimensionless},
            {u"log", Op::Log},
            {u"diff", Op::Diff},
            {u"and", Op::Logic},
            {u"or", Op::Logic},
            {u"xor", Op::Logic},
            {u"not", Op::Logic},
            {u"degree", Op::Qualifier},
            {u"logbase", Op::Qualifier},
            {u"bvar", Op::Bvar},
        };
        for (const char16_t* name :
             {u"sin",    u"cos",    u"tan",     u"sec",     u"csc",     u"cot",     u"sinh",    u"cosh",
              u"tanh",   u"sech",   u"csch",    u"coth",    u"arcsin",  u"arccos",  u"arctan",  u"arcsec",
              u"arccsc", u"arccot", u"arcsinh", u"arccosh", u"arctanh", u"arcsech", u"arccsch", u"arccoth"})
            map.emplace(name, Op::Dimensionless);
        return map;
    }();
    const auto found = table.find(name);
    return found == table.end() ? Op::Other : found->second;
}

// The walk over one statement's expressions. VariableUnits: (ci, units name, constant) -> const Unit*, the
// name and the value of a constant parameter set; UnitsNamed: (units, shown name) -> const Unit*; Report: (node,
// rule, message). Plain callables rather than std::function, as they run at every ci and cn.
template <typename VariableUnits, typename UnitsNamed, typename Report>
class UnitsWalk {
public:
    UnitsWalk(const XMLCh* cellmlUri, UnitsOpTable& byCoreName, VariableUnits variables, UnitsNamed named,
              Report report)
        : fCellmlUri(cellmlUri), fByCoreName(byCoreName), fVariables(std::move(variables)), fNamed(std::move(named)),
          fReport(std::move(report))
    {}

    // An expression against the variable it stands for (a 2.0 reset's), whose units come first in a finding.
    void agreeWithVariable(const MathNode& at, std::u16string_view op, const Value& expression, const Unit* unit,
                           std::string_view unitsName, std::u16string_view variable)
    {
        if (expression.kind != Value::Known || unit->equivalent(*expression.unit))
            return;
        Value declared;
        declared.kind = Value::Known;
        declared.unit = unit;
        declared.name = unitsName;
        disagree(at, op, declared, expression, expression.literalsBegin, variable);
    }

    // Expressions' units for an editor's hover, when asked for.
    void record(std::vector<ExpressionUnits>* into, const std::unordered_map<const MathNode*, Position>* ends)
    {
        fRecord = into;
        fEnds = ends;
    }

    Value value(const MathNode& node)
    {
        const std::size_t begin = fLiterals.size();
        const std::size_t units = fUnits.size();
        Value out = compute(node);
        out.unit = fUnits.keep(units, out.unit);
        // Only a known quantity carries its literals up.
        if (out.kind != Value::Known)
            fLiterals.resize(begin);
        out.literalsBegin = static_cast<std::uint32_t>(begin);
        out.literalsEnd = static_cast<std::uint32_t>(fLiterals.size());
        if (fRecord == nullptr)
            return out;
        const Op op = classify(node);
        if (out.kind == Value::Known && (op == Op::Ci || op == Op::Cn || op == Op::Apply || op == Op::Piecewise)) {
            const auto end = fEnds->find(&node);
            fRecord->push_back(ExpressionUnits{Position{node.line, node.column},
                                               end != fEnds->end() ? end->second : Position{}, unitsText(out)});
        }
        return out;
    }

private:
    Value compute(const MathNode& node)
    {
        const Op op = classify(node);
        switch (op) {
        case Op::Ci:
            return ci(node);
        case Op::Cn:
            return cn(node);
        case Op::Apply:
            return apply(node);
        case Op::Piecewise:
            return piecewise(node);
        case Op::Semantics: {
            const MathNode* first = firstElement(node);
            return first != nullptr ? value(*first) : unknown();
        }
        case Op::Boolean: {
            Value out;
            out.kind = Value::Boolean;
            return out;
        }
        case Op::Pi:
        case Op::E: {
            Value out = dimensionless();
            out.constant = op == Op::Pi ? 3.14159265358979323846 : 2.71828182845904523536;
            return out;
        }
        case Op::AnyValue: {
            Value out;
            out.kind = Value::Any;
            return out;
        }
        default:
            return unknown();
        }
    }

    // Equal names share one pointer in a tree: each is looked up in the table once, not compared at each element.
    struct Seen {
        const XMLCh* name = nullptr;
        Op op = Op::Other;
    };
    Seen fSeen[64] = {};

    Op classify(const MathNode& node)
    {
        if (node.foreign || node.kind != MathNode::Element)
            return Op::Other;
        // The tree has read the name already for the core rules: one (kind, row) is one name, except for the
        // four constants, which share theirs.
        if (node.nameKind != kCoreOther && node.nameKind != kCoreConstant && node.nameKind < 16) {
            std::uint8_t& known = fByCoreName[node.nameKind * 256U + node.nameRow];
            if (known == 0)
                known = static_cast<std::uint8_t>(static_cast<std::uint8_t>(opOf(localName(node))) + 1U);
            return static_cast<Op>(known - 1U);
        }
        Seen& slot = fSeen[(reinterpret_cast<std::uintptr_t>(node.name) >> 4U) & 63U];
        if (slot.name != node.name)
            slot = Seen{node.name, opOf(localName(node))};
        return slot.op;
    }

    static Value dimensionless()
    {
        Value out;
        out.kind = Value::Known;
        out.name = "dimensionless";
        return out;
    }

    Value ci(const MathNode& node)
    {
        Value out;
        const Unit* unit = fVariables(node, out.name, out.constant);
        if (unit == nullptr)
            return unknown();
        out.kind = Value::Known;
        out.unit = unit;
        out.leaf = &node;
        return out;
    }

    Value cn(const MathNode& node)
    {
        const XMLCh* unitsName = nullptr;
        for (const MathAttribute* at = node.attributes; at != nullptr; at = at->next) {
            // The tree keeps the names it reads as constants.
            if (at->localName == kCnUnits && (at->uri == fCellmlUri || xercesc::XMLString::equals(at->uri, fCellmlUri)))
                unitsName = at->value;
        }
        if (unitsName == nullptr)
            return unknown();
        std::u16string_view written(unitsName);
        while (!written.empty() && written.front() == u' ')
            written.remove_prefix(1);
        while (!written.empty() && written.back() == u' ')
            written.remove_suffix(1);
        std::string_view shown;
        const Unit* unit = fNamed(written, shown);
        if (unit == nullptr)
            return unknown();
        std::optional<units::RealNumber> number;
        const XMLCh* type = nullptr;
        for (const MathAttribute* at = node.attributes; at != nullptr; at = at->next) {
            if (at->localName == kCnType)
                type = at->value;
        }
        if (!hasSep(node) && (type == nullptr || xercesc::XMLString::equals(type, u"real") ||
                              xercesc::XMLString::equals(type, u"integer")))
            number = parseNumber(node);
        Value out;
        // A zero is zero in any units without an offset.
        if (number && number->value == 0 && std::isinf(number->log10Magnitude) &&
            units::nearlyEqual(unit->offset(), 0)) {
            out.kind = Value::Any;
            return out;
        }
        out.kind = Value::Known;
        out.unit = unit;
        out.name = shown;
        out.leaf = &node;
        if (number) {
            out.constant = number->value;
            if (unit->dimensionless() && units::nearlyEqual(unit->log10Scale(), 0) &&
                !units::nearlyEqual(number->log10Magnitude, 0))
                fLiterals.push_back(Literal{number->log10Magnitude, &node});
        }
        return out;
    }

    static std::string unitsText(const Value& value)
    {
        return std::string(value.name) + " (" + value.unit->expansion() + ")";
    }

    static std::string side(const Value& value)
    {
        std::string text = unitsText(value);
        if (value.leaf != nullptr)
            text += " [" + utf8(localName(*value.leaf)) + " " +
                    (localName(*value.leaf) == u"ci" ? utf8(textOf(*value.leaf)) : tokenOf(*value.leaf)) + "]";
        return text;
    }

    // Keeps the literals before `end` for the expression being worked out.
    void keepLiterals(std::size_t end) { fLiterals.resize(std::min(end, fLiterals.size())); }

    // Operands that must agree: the first known one sets the units. Returns false after a finding.
    bool agree(const MathNode& at, std::u16string_view op, const Value& first, const Value& other, std::size_t literals)
    {
        if (first.unit->equivalent(*other.unit))
            return true;
        disagree(at, op, first, other, literals);
        return false;
    }

    // Findings are rare: their text is built out of the way of the walk.
    // `variable` names the first side when it is a variable outside the math.
    [[gnu::cold, gnu::noinline]] void disagree(const MathNode& at, std::u16string_view op, const Value& first,
                                               const Value& other, std::size_t literals,
                                               std::u16string_view variable = {})
    {
        const bool dimension = !first.unit->sameDimension(*other.unit);
        std::string message = utf8(op) + ": " + side(first) +
                              (variable.empty() ? std::string() : " [variable " + utf8(variable) + "]") + " vs " +
                              side(other);
        if (!dimension) {
            const double ratio = first.unit->log10Ratio(*other.unit);
            if (units::nearlyEqual(first.unit->offset(), other.unit->offset()))
                message += ", which differ by a factor " + units::formatFactor(ratio);
            else
                message += ", which differ in offset";
            for (std::size_t i = literals; i < fLiterals.size(); ++i) {
                if (units::nearlyEqual(std::fabs(fLiterals[i].log10), std::fabs(ratio))) {
                    message += "; the dimensionless " + tokenOf(*fLiterals[i].node) +
                               " looks like a hand-made conversion factor that should carry units";
                    break;
                }
            }
        }
        fReport(at, dimension ? "units-inconsistent" : "units-scale", std::move(message));
    }

    // An argument that must be dimensionless with scale 1. Returns false after a finding.
    bool plain(const MathNode& at, std::u16string_view op, const char* what, const Value& argument)
    {
        if (argument.kind != Value::Known)
            return true;
        if (argument.unit->dimensionless() && units::nearlyEqual(argument.unit->log10Scale(), 0) &&
            !argument.unit->negative())
            return true;
        notPlain(at, op, what, argument);
        return false;
    }

    [[gnu::cold, gnu::noinline]] void notPlain(const MathNode& at, std::u16string_view op, const char* what,
                                               const Value& argument)
    {
        const bool dimension = !argument.unit->dimensionless();
        fReport(at, dimension ? "units-inconsistent" : "units-scale",
                utf8(op) + ": " + what + " must be dimensionless" + (dimension ? "" : " with scale 1") + ", but is " +
                    side(argument));
    }

    // Operands of plus, minus, min, max, rem, the relations and piece values: all the same units. Their literals are
    // those from `literals` on.
    Value same(const MathNode& at, std::u16string_view op, Values operands, std::size_t literals)
    {
        const Value* first = nullptr;
        bool unknownSeen = false;
        for (const Value& operand : operands) {
            if (operand.kind == Value::Unknown || operand.kind == Value::Boolean) {
                unknownSeen = true;
                continue;
            }
            if (operand.kind != Value::Known)
                continue;
            if (first == nullptr) {
                first = &operand;
                continue;
            }
            if (!agree(at, op, *first, operand, literals))
                return unknown();
        }
        if (unknownSeen)
            return unknown();
        Value out;
        if (first == nullptr) {
            out.kind = Value::Any;
            return out;
        }
        out = *first;
        out.leaf = nullptr;
        out.constant.reset();
        return out;
    }

    // The constant value of an exponent or degree, if it has one.
    static std::optional<double> constantOf(const Value& value)
    {
        return value.kind == Value::Known ? value.constant : std::nullopt;
    }

    // Keeps the base's literals alone.
    Value raised(const Value& base, const Value& exponent, bool root)
    {
        keepLiterals(base.literalsEnd);
        if (base.kind == Value::Any)
            return base;
        if (base.kind != Value::Known)
            return unknown();
        Value out;
        if (const std::optional<double> k = constantOf(exponent); k && *k != 0) {
            out.kind = Value::Known;
            out.unit = fUnits.push(base.unit->power(root ? 1 / *k : *k));
            out.name = root ? "root" : "power";
            if (base.constant)
                out.constant = std::pow(*base.constant, root ? 1 / *k : *k);
            return out;
        }
        keepLiterals(base.literalsBegin);
        if (base.unit->dimensionless() && units::nearlyEqual(base.unit->log10Scale(), 0))
            return dimensionless();
        return unknown();
    }

    Value apply(const MathNode& node)
    {
        const MathNode* op = firstElement(node);
        if (op == nullptr || op->foreign)
            return unknown();
        const Op kind = classify(*op);
        if (kind == Op::Other || kind == Op::Ci || kind == Op::Cn || kind == Op::Apply)
            return unknown();
        const std::u16string_view opName = localName(*op);
        const MathNode* qualifier = nullptr;
        const MathNode* bvar = nullptr;
        const std::size_t literals = fLiterals.size();
        // The operands go on the walk's stack, which grows to the deepest nesting once and is reused.
        const Stacked stacked(fStack);
        for (const MathNode* child = nextElement(*op); child != nullptr; child = nextElement(*child)) {
            const Op childOp = classify(*child);
            if (childOp == Op::Qualifier) {
                qualifier = child;
                continue;
            }
            if (childOp == Op::Bvar) {
                bvar = child;
                continue;
            }
            const Value operand = value(*child);
            fStack.push_back(operand);
        }
        const Values operands{&fStack, stacked.base, fStack.size() - stacked.base};
        Value qualifierValue;
        if (qualifier != nullptr) {
            const std::size_t operandLiterals = fLiterals.size();
            if (const MathNode* inner = firstElement(*qualifier))
                qualifierValue = value(*inner);
            keepLiterals(operandLiterals);
        }
        if (kind == Op::Plus || kind == Op::Minus || kind == Op::Min || kind == Op::Max || kind == Op::Rem) {
            Value out = same(node, opName, operands, literals);
            if (kind == Op::Rem && out.kind == Value::Known && !operands.empty() && operands[0].kind == Value::Known)
                out.name = operands[0].name;
            if (out.kind == Value::Known && operands.size() >= 1 && operands[0].constant) {
                bool all = true;
                double total = *operands[0].constant;
                for (std::size_t i = 1; i < operands.size(); ++i) {
                    all = all && operands[i].constant.has_value();
                    if (all)
                        total = kind == Op::Plus ? total + *operands[i].constant : total - *operands[i].constant;
                }
                if (all && (kind == Op::Plus || kind == Op::Minus))
                    out.constant = operands.size() == 1 && kind == Op::Minus ? -total : total;
            }
            return out;
        }
        if (kind == Op::Relation) {
            same(node, opName, operands, literals);
            Value out;
            out.kind = Value::Boolean;
            return out;
        }
        if (kind == Op::Times || kind == Op::Divide) {
            Value out;
            out.kind = Value::Known;
            out.name = kind == Op::Times ? "times" : "divide";
            out.constant = 1.0;
            Unit product;
            bool any = false;
            for (std::size_t i = 0; i < operands.size(); ++i) {
                const Value& operand = operands[i];
                if (operand.kind == Value::Unknown || operand.kind == Value::Boolean)
                    return unknown();
                if (operand.kind == Value::Any) {
                    any = true;
                    continue;
                }
                const bool divides = kind == Op::Divide && i > 0;
                product = divides ? product.over(*operand.unit) : product.times(*operand.unit);
                if (out.constant && operand.constant)
                    out.constant = divides ? *out.constant / *operand.constant : *out.constant * *operand.constant;
                else
                    out.constant.reset();
            }
            if (any) {
                Value zero;
                zero.kind = Value::Any;
                return zero;
            }
            out.unit = fUnits.push(std::move(product));
            return out;
        }
        if (kind == Op::Power) {
            if (operands.size() != 2)
                return unknown();
            if (!plain(node, opName, "the exponent", operands[1]))
                return unknown();
            return raised(operands[0], operands[1], false);
        }
        if (kind == Op::Root) {
            if (operands.size() != 1)
                return unknown();
            Value degree = dimensionless();
            degree.constant = 2.0;
            if (qualifier != nullptr) {
                if (!plain(node, opName, "the degree", qualifierValue))
                    return unknown();
                degree = qualifierValue;
            }
            return raised(operands[0], degree, true);
        }
        if (kind == Op::SameUnits) {
            if (operands.size() != 1 || operands[0].kind != Value::Known)
                return operands.size() == 1 ? operands[0] : unknown();
            Value out = operands[0];
            out.leaf = nullptr;
            keepLiterals(out.literalsEnd);
            return out;
        }
        if (kind == Op::Dimensionless || kind == Op::Log) {
            for (const Value& operand : operands) {
                if (!plain(node, opName, "the argument", operand))
                    return unknown();
            }
            if (kind == Op::Log && qualifier != nullptr && !plain(node, opName, "the logbase", qualifierValue))
                return unknown();
            keepLiterals(literals);
            return dimensionless();
        }
        if (kind == Op::Diff) {
            Value out = diff(node, bvar, operands);
            keepLiterals(literals);
            return out;
        }
        if (kind == Op::Logic) {
            Value out;
            out.kind = Value::Boolean;
            return out;
        }
        return unknown();
    }

    Value diff(const MathNode& node, const MathNode* bvar, Values operands)
    {
        if (bvar == nullptr || operands.size() != 1 || operands[0].kind != Value::Known)
            return operands.size() == 1 && operands[0].kind == Value::Any ? operands[0] : unknown();
        Value variable;
        Value degree = dimensionless();
        degree.constant = 1.0;
        for (const MathNode* child = firstElement(*bvar); child != nullptr; child = nextElement(*child)) {
            const std::u16string_view name = child->foreign ? u"" : localName(*child);
            if (name == u"ci") {
                variable = value(*child);
            } else if (name == u"degree") {
                if (const MathNode* inner = firstElement(*child))
                    degree = value(*inner);
            }
        }
        for (const MathNode* sibling = nextElement(*firstElement(node)); sibling != nullptr;
             sibling = nextElement(*sibling)) {
            if (!sibling->foreign && localName(*sibling) == u"degree") {
                if (const MathNode* inner = firstElement(*sibling))
                    degree = value(*inner);
            }
        }
        if (!plain(node, u"diff", "the degree", degree))
            return unknown();
        if (variable.kind != Value::Known || !constantOf(degree))
            return unknown();
        Value out;
        out.kind = Value::Known;
        out.name = "diff";
        out.unit = fUnits.push(operands[0].unit->over(variable.unit->power(*constantOf(degree))));
        return out;
    }

    Value piecewise(const MathNode& node)
    {
        const Stacked stacked(fStack);
        const std::size_t literals = fLiterals.size();
        for (const MathNode* child = firstElement(node); child != nullptr; child = nextElement(*child)) {
            const MathNode* inner = firstElement(*child);
            if (inner == nullptr)
                continue;
            const Value piece = value(*inner);
            fStack.push_back(piece);
            if (const MathNode* condition = nextElement(*inner)) {
                const std::size_t pieceLiterals = fLiterals.size();
                value(*condition);
                keepLiterals(pieceLiterals);
            }
        }
        return same(node, u"piecewise", Values{&fStack, stacked.base, fStack.size() - stacked.base}, literals);
    }

    // Drops what an apply or piecewise put on the stack when it returns.
    struct Stacked {
        explicit Stacked(std::vector<Value>& stack) : stack(stack), base(stack.size()) {}
        ~Stacked() { stack.resize(base); }
        Stacked(const Stacked&) = delete;
        Stacked& operator=(const Stacked&) = delete;
        std::vector<Value>& stack;
        std::size_t base;
    };

    // The core rules' readings (CoreName::Other, CoreName::Constant) that do not tell one name: any other name, and the
    // constants.
    static constexpr std::uint8_t kCoreOther = 0, kCoreConstant = 1;

    const XMLCh* fCellmlUri;
    UnitsOpTable& fByCoreName;
    std::vector<Value> fStack;
    std::vector<Literal> fLiterals; // of the statement being worked out
    UnitStack fUnits;
    std::vector<ExpressionUnits>* fRecord = nullptr;
    const std::unordered_map<const MathNode*, Position>* fEnds = nullptr;
    VariableUnits fVariables;
    UnitsNamed fNamed;
    Report fReport;
};

} // namespace

Finding CellmlScope::findingHere(const LocateHere& here)
{
    fHerePath.clear();
    return fExpand(here(fHerePath), fHerePath);
}

const Unit* CellmlScope::lookUpUnits(const std::string& name, units::Catalog::Scope scope)
{
    if (scope != units::Catalog::kModel)
        return fCatalog.lookUp(name, scope);
    for (const auto& [known, unit] : fModelUnitsFound) {
        if (known == name)
            return unit;
    }
    const Unit* unit = fCatalog.lookUp(name, scope);
    if (unit != nullptr && fModelUnitsFound.size() < kUnitsTexts)
        fModelUnitsFound.emplace_back(name, unit);
    return unit;
}

void CellmlScope::unitsElement(Kind parent, const xercesc::Attributes& attributes, const LocateHere& here)
{
    fOpenUnits.reset();
    // A definition may change what a name found before stands for (one spelt like a built-in one, say).
    fModelUnitsFound.clear();
    units::Catalog::Scope scope = units::Catalog::kModel;
    if (parent == Kind::Component && fVersion != CellmlVersion::V20 && fOpenComponents > 0) {
        Component& holder = fComponents[fOpenComponents - 1];
        if (holder.scope == units::Catalog::kModel) {
            holder.scope = fCatalog.newScope();
            // What was looked up from the model's scope may be shadowed now.
            holder.cnUnits.clear();
            for (auto& entry : holder.variableUnits)
                entry.second.resolved = nullptr;
        }
        scope = holder.scope;
    } else if (parent != Kind::Model && parent != Kind::Import)
        return;
    const std::optional<std::string> name = attribute(attributes, u"name");
    const std::optional<std::string> base = attribute(attributes, u"base_units");
    const units::Catalog::Id id = fCatalog.define(scope, name.value_or(""), base && *base == "yes");
    if (parent == Kind::Import)
        fCatalog.markImported(id);
    fOpenUnits = id;
    if (fDefinitionPlaces.size() <= id)
        fDefinitionPlaces.resize(id + 1);
    fDefinitionPlaces[id] = DefinitionPlaces{fPlaces.size(), 1};
    fPlaces.push_back(here(fPlacePaths));
}

void CellmlScope::unitElement(const xercesc::Attributes& attributes, const LocateHere& here)
{
    if (!fOpenUnits)
        return;
    units::UnitChild child;
    // One pass by index: a model has many unit elements.
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const XMLCh* const uri = attributes.getURI(i);
        if (uri != nullptr && *uri != 0)
            continue;
        static constexpr std::u16string_view kUnits = u"units", kPrefix = u"prefix", kExponent = u"exponent",
                                             kMultiplier = u"multiplier", kOffset = u"offset";
        const std::u16string_view local(attributes.getLocalName(i));
        std::optional<std::string>* const into = sameName(local, kUnits)        ? &child.units
                                                 : sameName(local, kPrefix)     ? &child.prefix
                                                 : sameName(local, kExponent)   ? &child.exponent
                                                 : sameName(local, kMultiplier) ? &child.multiplier
                                                 : sameName(local, kOffset) && fVersion != CellmlVersion::V20
                                                     ? &child.offset
                                                     : nullptr;
        if (into != nullptr)
            *into = trimmedUtf8(attributes.getValue(i));
    }
    fCatalog.addChild(*fOpenUnits, std::move(child));
    ++fDefinitionPlaces[*fOpenUnits].count;
    fPlaces.push_back(here(fPlacePaths));
}

void CellmlScope::closeUnits(std::vector<Finding>& out)
{
    if (!fOpenUnits)
        return;
    std::vector<units::Catalog::Problem> problems;
    fCatalog.close(*fOpenUnits, problems);
    fOpenUnits.reset();
    definitionProblems(problems, out);
}

void CellmlScope::definitionProblems(const std::vector<units::Catalog::Problem>& problems, std::vector<Finding>& out)
{
    for (const units::Catalog::Problem& problem : problems) {
        const DefinitionPlaces& places = fDefinitionPlaces[problem.id];
        const std::size_t at = problem.child < 0 ? 0 : static_cast<std::size_t>(problem.child) + 1;
        Finding finding = fExpand(fPlaces[places.first + (at < places.count ? at : 0)], fPlacePaths);
        finding.rule = "units-definition";
        finding.severity = Severity::Error;
        finding.message = problem.message;
        out.push_back(std::move(finding));
    }
}

void CellmlScope::variableElement(const xercesc::Attributes& attributes, const LocateHere& here)
{
    Component& holder = fComponents[fOpenComponents - 1];
    // One pass by index: a look-up by name costs a search of the attributes each, and a model has many variables.
    const XMLCh* name = nullptr;
    const XMLCh* unitsName = nullptr;
    const XMLCh* initial = nullptr;
    bool connectable = false; // only a variable with an interface can be connected
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const XMLCh* const uri = attributes.getURI(i);
        if (uri != nullptr && *uri != 0)
            continue;
        // Constants with their lengths: most names differ in length and are told apart without comparing text.
        static constexpr std::u16string_view kName = u"name", kUnits = u"units", kInitial = u"initial_value",
                                             kPublic = u"public_interface", kPrivate = u"private_interface",
                                             kInterface = u"interface";
        const std::u16string_view local(attributes.getLocalName(i));
        const XMLCh* const value = attributes.getValue(i);
        if (sameName(local, kName))
            name = value;
        else if (sameName(local, kUnits))
            unitsName = value;
        else if (sameName(local, kInitial))
            initial = value;
        else if (sameName(local, kPublic) || sameName(local, kPrivate) || sameName(local, kInterface))
            connectable = connectable || !xercesc::XMLString::equals(value, u"none");
    }
    if (name == nullptr)
        return;
    const std::u16string_view declared(name);
    const std::size_t hash = hashName(declared.data(), declared.size());
    holder.variables.add(declared, hash);
    if (unitsName == nullptr)
        return;
    Variable& variable = holder.variableUnits[hash];
    // A model's variables name the same few units: each is read once, and looked up until found known (built in or
    // the model's: known everywhere from then on; a component's own are looked up each time).
    const std::u16string_view written(unitsName);
    auto seen = std::find_if(fVariableUnitsText.begin(), fVariableUnitsText.end(),
                             [written](const UnitsText& text) { return sameName(text.written, written); });
    UnitsText read;
    if (seen == fVariableUnitsText.end()) {
        UnitsText made{std::u16string(written), trimmedUtf8(unitsName), false};
        if (fVariableUnitsText.size() < kUnitsTexts)
            seen = fVariableUnitsText.insert(seen, std::move(made));
        else
            read = std::move(made);
    }
    UnitsText& text = seen != fVariableUnitsText.end() ? *seen : read;
    if (!text.known)
        text.known = modelUnitsKnown(written);
    variable.units = text.utf8;
    variable.initial.reset();
    variable.resolved = nullptr;
    variable.connectable = connectable;
    if (initial != nullptr) {
        if (const std::optional<units::RealNumber> number = units::parseReal(trimmedUtf8(initial)))
            variable.initial = number->value;
    }
    if (!text.known && !holder.units.has(written)) {
        const std::u16string wide(written);
        Pending pending{findingHere(here), wide, true};
        pending.finding.rule = "units-undefined";
        setMessage(pending.finding, quotedShown(u"Variable \"", name, u"\": ") + undefinedUnits(wide, holder.name));
        holder.pending.push_back(std::move(pending));
    }
}

std::uint64_t CellmlScope::connectableKey(std::uint64_t component, std::uint64_t variable)
{
    return component ^ (variable + 0x9e3779b97f4a7c15ULL + (component << 6U) + (component >> 2U));
}

// Kept when the component ends, when its scope is settled: that of its own units, if it has any.
void CellmlScope::keepConnectable(const Component& closed)
{
    const std::uint64_t component = hashName(closed.name.data(), closed.name.size());
    // The component's few units, as found in the index.
    std::vector<std::pair<std::string_view, std::uint32_t>> seen;
    for (const auto& [name, variable] : closed.variableUnits) {
        if (!variable.connectable)
            continue;
        const auto known = std::find_if(seen.begin(), seen.end(), [&variable = variable](const auto& entry) {
            return entry.first == variable.units;
        });
        std::uint32_t units = 0;
        if (known != seen.end()) {
            units = known->second;
        } else {
            std::string indexKey = std::to_string(closed.scope);
            indexKey += '\n';
            indexKey += variable.units;
            const auto [at, added] =
                fConnectableIndex.emplace(std::move(indexKey), static_cast<std::uint32_t>(fConnectableUnits.size()));
            if (added)
                fConnectableUnits.emplace_back(variable.units, closed.scope);
            units = at->second;
            if (seen.size() < Component::kKnownUnits)
                seen.emplace_back(variable.units, units);
        }
        fConnectable.push_back(Connectable{connectableKey(component, name), units});
        fSorted = false;
    }
}

const CellmlScope::Connectable* CellmlScope::connectable(std::u16string_view component, std::u16string_view variable)
{
    if (!fSorted) {
        std::sort(fConnectable.begin(), fConnectable.end(),
                  [](const Connectable& a, const Connectable& b) { return a.key < b.key; });
        // Equal keys: the same name declared twice, or (very rarely) two names of one hash: neither is checked.
        std::size_t kept = 0;
        for (const Connectable entry : fConnectable) { // a copy: the loop writes at or before it
            if (kept > 0 && fConnectable[kept - 1].key == entry.key)
                fConnectable[kept - 1].units = kAmbiguous;
            else
                fConnectable[kept++] = entry;
        }
        fConnectable.resize(kept);
        fSorted = true;
    }
    const std::uint64_t hash =
        connectableKey(hashName(component.data(), component.size()), hashName(variable.data(), variable.size()));
    const auto found = std::lower_bound(fConnectable.begin(), fConnectable.end(), hash,
                                        [](const Connectable& entry, std::uint64_t k) { return entry.key < k; });
    return found == fConnectable.end() || found->key != hash || found->units == kAmbiguous ? nullptr : &*found;
}

void CellmlScope::connectionElement(const XMLCh* localName, const xercesc::Attributes& attributes,
                                    const LocateHere& here, std::vector<Finding>& out)
{
    const std::u16string_view element(localName);
    const auto value = [&attributes](const char16_t* name) {
        const XMLCh* text = unqualifiedAttribute(attributes, name);
        return std::u16string(text != nullptr ? text : u"");
    };
    if (element == u"connection" && fVersion == CellmlVersion::V20) {
        fConnected[0] = value(u"component_1");
        fConnected[1] = value(u"component_2");
        return;
    }
    if (element == u"map_components") {
        fConnected[0] = value(u"component_1");
        fConnected[1] = value(u"component_2");
        return;
    }
    if (element != u"map_variables")
        return;
    const std::u16string variables[2] = {value(u"variable_1"), value(u"variable_2")};
    const Unit* found[2] = {};
    const std::string* names[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Connectable* end = connectable(fConnected[i], variables[i]);
        if (end == nullptr)
            return;
        const auto& [unitsName, scope] = fConnectableUnits[end->units];
        names[i] = &unitsName;
        found[i] = fCatalog.lookUp(unitsName, scope);
        if (found[i] == nullptr)
            return;
    }
    if (found[0]->equivalent(*found[1]))
        return;
    const bool dimension = !found[0]->sameDimension(*found[1]);
    if (!dimension && units::nearlyEqual(found[0]->log10Scale(), found[1]->log10Scale()) &&
        found[0]->negative() == found[1]->negative() && units::nearlyEqual(found[0]->offset(), found[1]->offset()))
        return;
    Finding finding = findingHere(here);
    finding.rule = dimension ? "connection-units" : "connection-scale";
    finding.severity = !dimension                       ? Severity::Info
                       : fVersion == CellmlVersion::V20 ? Severity::Error
                                                        : Severity::Warning;
    const auto shown = [&](int i) {
        return utf8(fConnected[i]) + "/" + utf8(variables[i]) + " in " + *names[i] + " (" + found[i]->expansion() + ")";
    };
    finding.message = std::string(dimension ? "Connected variables differ in dimension: "
                                            : "Connected variables differ in scale, which the simulation must "
                                              "convert: ") +
                      shown(0) + " vs " + shown(1);
    out.push_back(std::move(finding));
}

void CellmlScope::checkUnits(const MathNode& math, const Locate& locate, std::vector<Finding>& out)
{
    Component* holder = component();
    if (holder == nullptr)
        return;
    const units::Catalog::Scope scope = holder->scope;
    const MathNode* statement = nullptr;
    // A variable with a numeric initial value that no statement here defines is a constant parameter, whose
    // value may serve as an exponent. What the statements define is read when a variable with a value is met.
    std::vector<std::size_t> defined;
    bool definedRead = false;
    std::u16string scratch;
    // Names of cn units past the component's few, shown for this math element; made when first needed, as a deque
    // takes memory as soon as it is made.
    std::optional<std::deque<std::string>> overflow;
    // Reserved once, so that the names shown from it never move.
    holder->cnUnits.reserve(Component::kCnUnits);
    const auto variableUnits = [&](std::size_t hash, std::string_view& unitsName,
                                   std::optional<double>& constant) -> const Unit* {
        const auto found = holder->variableUnits.find(hash);
        if (found == holder->variableUnits.end())
            return nullptr;
        Variable& declared = found->second;
        unitsName = declared.units;
        if (declared.initial && !definedRead) {
            definedRead = true;
            for (const MathNode* child = firstElement(math); child != nullptr; child = nextElement(*child)) {
                if (const MathNode* left = definedBy(*child)) {
                    const std::u16string_view name = textView(*left, scratch);
                    defined.push_back(hashName(name.data(), name.size()));
                }
            }
        }
        if (declared.initial && std::find(defined.begin(), defined.end(), hash) == defined.end())
            constant = declared.initial;
        if (declared.resolved == nullptr)
            declared.resolved = lookUpUnits(declared.units, scope);
        return declared.resolved;
    };
    // A ci's name was hashed by the form check, which met the ci elements in this order; the units walk skips some
    // (the operands of what it cannot read) and takes a bvar after the operands, so a few are looked at ahead.
    std::size_t nextCi = 0;
    const auto ciUnits = [&](const MathNode& node, std::string_view& unitsName,
                             std::optional<double>& constant) -> const Unit* {
        for (std::size_t i = nextCi; i < fCiHashes.size() && i < nextCi + 4; ++i) {
            if (fCiHashes[i].node == &node) {
                nextCi = i + 1;
                return variableUnits(fCiHashes[i].hash, unitsName, constant);
            }
        }
        const std::u16string_view variable = textView(node, scratch);
        if (variable.empty())
            return nullptr;
        return variableUnits(hashName(variable.data(), variable.size()), unitsName, constant);
    };
    UnitsWalk walk(
        cellmlNamespace(fVersion), fUnitsOps, ciUnits,
        [&](std::u16string_view unitsName, std::string_view& shown) -> const Unit* {
            for (const Component::CnUnits& known : holder->cnUnits) {
                if (sameName(known.name, unitsName)) {
                    shown = known.shown;
                    return known.unit;
                }
            }
            std::string name = utf8(unitsName);
            const Unit* unit = lookUpUnits(name, scope);
            if (unit == nullptr)
                return nullptr;
            if (holder->cnUnits.size() < Component::kCnUnits) {
                holder->cnUnits.push_back(Component::CnUnits{std::u16string(unitsName), std::move(name), unit});
                shown = holder->cnUnits.back().shown;
            } else {
                if (!overflow)
                    overflow.emplace();
                shown = overflow->emplace_back(std::move(name));
            }
            return unit;
        },
        [&](const MathNode& node, const char* rule, std::string message) {
            Finding finding = locate(node, *statement, rule);
            finding.rule = rule;
            finding.severity = Severity::Warning;
            finding.message = std::move(message);
            out.push_back(std::move(finding));
        });
    const std::size_t recorded = fRecord != nullptr ? fRecord->size() : 0;
    if (fRecord != nullptr && fEnds != nullptr)
        walk.record(fRecord, fEnds);
    // A 2.0 reset's test_value and reset_value hold an expression in the units of the variable it tests or sets.
    // Only within a reset: a stray test_value must not take the variables of an earlier one.
    const Kind place = fDepth >= 2 && fFrames[fDepth - 2].kind == Kind::Reset ? fFrames[fDepth - 1].kind : Kind::Other;
    const std::u16string* reset = place == Kind::TestValue    ? &fResetTestVariable
                                  : place == Kind::ResetValue ? &fResetVariable
                                                              : nullptr;
    for (const MathNode* child = firstElement(math); child != nullptr; child = nextElement(*child)) {
        statement = child;
        const Value value = walk.value(*child);
        if (reset == nullptr || reset->empty())
            continue;
        std::string_view unitsName;
        std::optional<double> constant;
        if (const Unit* unit = variableUnits(hashName(reset->data(), reset->size()), unitsName, constant))
            walk.agreeWithVariable(*child, place == Kind::TestValue ? u"test_value" : u"reset_value", value, unit,
                                   unitsName, *reset);
    }
    // The walk settles an expression after its operands, and a qualifier after them: put them in document order.
    if (fRecord != nullptr)
        std::stable_sort(fRecord->begin() + static_cast<std::ptrdiff_t>(recorded), fRecord->end(),
                         [](const ExpressionUnits& a, const ExpressionUnits& b) {
                             return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
                         });
}

} // namespace tarnwick::lint
