// One pass over the content tree, writing as it goes: whether an operand needs parentheses is read from the
// operand's own operator before it is drawn, so no drawing is ever built twice or held apart.
#include "Presentation.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

#include "MarkupEscape.hpp"
#include "ShownName.hpp"
#include "Transcode.hpp"

namespace tarnwick::present {

namespace {

using Name = std::u16string_view;

// Binding strength, loosest first: an operand looser than its place asks for is put in parentheses.
enum Prec : std::uint8_t { kImplies = 1, kOr, kAnd, kRelation, kSum, kProduct, kUnary, kPower, kAtom };

struct Infix {
    Name name;
    const char* symbol;
    Prec prec;
};

// lt and gt are written as references: they are markup characters.
constexpr Infix kInfix[] = {
    {u"eq", "=", kRelation},
    {u"neq", "\u2260", kRelation},
    {u"lt", "&lt;", kRelation},
    {u"gt", "&gt;", kRelation},
    {u"leq", "\u2264", kRelation},
    {u"geq", "\u2265", kRelation},
    {u"approx", "\u2248", kRelation},
    {u"equivalent", "\u2261", kRelation},
    {u"implies", "\u21D2", kImplies},
    {u"or", "\u2228", kOr},
    {u"xor", "\u22BB", kOr},
    {u"and", "\u2227", kAnd},
    {u"plus", "+", kSum},
    {u"minus", "\u2212", kSum},
    {u"times", "\u22C5", kProduct},
    {u"rem", "mod", kProduct},
};

struct Constant {
    Name name;
    const char* symbol;
};

constexpr Constant kConstants[] = {
    {u"pi", "\u03C0"},       {u"exponentiale", "e"},    {u"imaginaryi", "i"},
    {u"infinity", "\u221E"}, {u"notanumber", "NaN"},    {u"true", "true"},
    {u"false", "false"},     {u"eulergamma", "\u03B3"}, {u"emptyset", "\u2205"},
};

// Children of an apply that qualify its operator rather than being operands.
constexpr Name kQualifiers[] = {u"bvar",       u"degree",    u"logbase",  u"lowlimit",
                                u"uplimit",    u"condition", u"interval", u"domainofapplication",
                                u"momentabout"};

Name localName(const MathNode& node)
{
    Name name(node.name);
    const std::size_t colon = name.find(u':');
    return colon == Name::npos ? name : name.substr(colon + 1);
}

const MathNode* firstElement(const MathNode* node)
{
    while (node != nullptr && node->kind != MathNode::Element)
        node = node->nextSibling;
    return node;
}

const MathNode* nextElement(const MathNode* node) { return firstElement(node->nextSibling); }

const MathNode* childNamed(const MathNode& parent, Name name)
{
    for (const MathNode* child = firstElement(parent.firstChild); child != nullptr; child = nextElement(child)) {
        if (localName(*child) == name)
            return child;
    }
    return nullptr;
}

bool isQualifier(const MathNode& node)
{
    const Name name = localName(node);
    for (const Name qualifier : kQualifiers) {
        if (name == qualifier)
            return true;
    }
    return false;
}

const Infix* infixOf(Name name)
{
    for (const Infix& infix : kInfix) {
        if (infix.name == name)
            return &infix;
    }
    return nullptr;
}

const Constant* constantOf(Name name)
{
    for (const Constant& constant : kConstants) {
        if (constant.name == name)
            return &constant;
    }
    return nullptr;
}

bool isFunction(Name name)
{
    static constexpr Name kFunctions[] = {
        u"sin",     u"cos",     u"tan",      u"sec",     u"csc",     u"cot",       u"sinh",     u"cosh",   u"tanh",
        u"sech",    u"csch",    u"coth",     u"arcsin",  u"arccos",  u"arctan",    u"arcsec",   u"arccsc", u"arccot",
        u"arcsinh", u"arccosh", u"arctanh",  u"arcsech", u"arccsch", u"arccoth",   u"ln",       u"min",    u"max",
        u"gcd",     u"lcm",     u"quotient", u"arg",     u"real",    u"imaginary", u"conjugate"};
    for (const Name function : kFunctions) {
        if (name == function)
            return true;
    }
    return false;
}

// The character data directly in `node`, white space around it trimmed, as UTF-16; elements in it split it into
// parts (a cn's sep).
std::vector<std::u16string> textParts(const MathNode& node)
{
    std::vector<std::u16string> parts(1);
    for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == MathNode::Text || child->kind == MathNode::CData)
            parts.back().append(child->text, child->length);
        else if (child->kind == MathNode::Element)
            parts.emplace_back();
    }
    for (std::u16string& part : parts) {
        const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
        std::size_t begin = 0, end = part.size();
        while (begin < end && space(part[begin]))
            ++begin;
        while (end > begin && space(part[end - 1]))
            --end;
        part = part.substr(begin, end - begin);
    }
    return parts;
}

// Escaped UTF-8 of a name or value, as far as the engine shows one.
void appendText(std::string& out, std::u16string_view text)
{
    const std::size_t length = shownLength(text);
    std::string utf8;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        appendUtf8(utf8, c);
    }
    if (length < text.size())
        appendUtf8(utf8, kEllipsis);
    appendEscaped(out, utf8);
}

const XMLCh* attribute(const MathNode& node, Name localName)
{
    for (const MathAttribute* at = node.attributes; at != nullptr; at = at->next) {
        // A CellML profile keeps these in the model's namespace, or with none for type and base.
        const Name uri = at->uri == nullptr ? Name() : Name(at->uri);
        if (Name(at->localName) == localName && uri != u"#other")
            return at->value;
    }
    return nullptr;
}

class Drawer {
public:
    Drawer(std::string& out, const MathNode* marked, const DrawLimits& limits)
        : fOut(out), fMarked(marked), fLimits(limits), fStart(out.size())
    {}

    void drawNode(const MathNode& node)
    {
        // The wrapper for the mark is decided here, once per element, so that every kind of drawing gets it.
        const bool mark = marksHere(node);
        if (mark)
            fOut += "<mrow class=\"tw-mark\">";
        ++fDepth;
        if (fDepth > fLimits.depth || exhausted())
            fOut += kCut;
        else
            element(node);
        --fDepth;
        if (mark)
            fOut += "</mrow>";
    }

    static Prec precOf(const MathNode& node)
    {
        const Name name = localName(node);
        if (name == u"cn") {
            const std::vector<std::u16string> parts = textParts(node);
            if (!parts[0].empty() && (parts[0][0] == u'-' || parts[0][0] == u'+'))
                return kUnary;
            return parts.size() > 1 || hasUnits(node) ? kProduct : kAtom;
        }
        if (name != u"apply")
            return kAtom;
        const MathNode* op = firstElement(node.firstChild);
        if (op == nullptr)
            return kAtom;
        const Name opName = localName(*op);
        if (opName == u"minus" && operands(node).size() == 1)
            return kUnary;
        if (const Infix* infix = infixOf(opName))
            return infix->prec;
        if (opName == u"not")
            return kUnary;
        if (opName == u"power" || opName == u"factorial" || opName == u"exp")
            return kPower;
        if (opName == u"sum" || opName == u"product" || opName == u"int")
            return kProduct; // a big operator takes what follows it
        return kAtom;
    }

private:
    static constexpr char kCut[] = "<mi class=\"tw-cut\">\u2026</mi>";

    bool exhausted() const { return fOut.size() - fStart > fLimits.bytes; }
    // In a list of any length, one ellipsis stands for all that the budget leaves out.
    bool cutList(std::size_t i)
    {
        if (i == 0 || !exhausted())
            return false;
        fOut += kCut;
        return true;
    }

    static bool hasUnits(const MathNode& node)
    {
        const XMLCh* units = attribute(node, u"units");
        return units != nullptr && Name(units) != u"dimensionless";
    }

    static std::vector<const MathNode*> operands(const MathNode& apply)
    {
        std::vector<const MathNode*> list;
        const MathNode* op = firstElement(apply.firstChild);
        for (const MathNode* child = op == nullptr ? nullptr : nextElement(op); child != nullptr;
             child = nextElement(child)) {
            if (!isQualifier(*child))
                list.push_back(child);
        }
        return list;
    }

    // The marked element itself, or an apply whose operator or qualifier holds it (those have no drawing apart).
    bool marksHere(const MathNode& node) const
    {
        if (fMarked == nullptr)
            return false;
        if (&node == fMarked)
            return true;
        if (localName(node) != u"apply")
            return false;
        const MathNode* below = fMarked;
        while (below != nullptr && below->parent != &node)
            below = below->parent;
        return below != nullptr && (below == firstElement(node.firstChild) || isQualifier(*below));
    }

    void element(const MathNode& node)
    {
        const Name name = localName(node);
        if (name == u"math" || name == u"semantics") {
            statements(node, name == u"semantics");
        } else if (name == u"apply") {
            apply(node);
        } else if (name == u"ci") {
            const std::u16string text = textParts(node)[0];
            fOut += "<mi>";
            if (text.empty())
                fOut += "\u25A1";
            else
                appendText(fOut, text);
            fOut += "</mi>";
        } else if (name == u"cn") {
            number(node);
        } else if (name == u"piecewise") {
            piecewise(node);
        } else if (const Constant* constant = constantOf(name)) {
            fOut += "<mi>";
            fOut += constant->symbol;
            fOut += "</mi>";
            if (firstElement(node.firstChild) != nullptr)
                childrenInParens(node.firstChild);
        } else {
            unknown(node);
        }
    }

    void statements(const MathNode& math, bool firstOnly)
    {
        std::vector<const MathNode*> rows;
        for (const MathNode* child = firstElement(math.firstChild); child != nullptr; child = nextElement(child)) {
            rows.push_back(child);
            if (firstOnly)
                break;
        }
        if (rows.size() == 1) {
            drawNode(*rows[0]);
            return;
        }
        fOut += "<mtable>";
        for (const MathNode* row : rows) {
            if (cutList(row == rows.front() ? 0 : 1))
                break;
            fOut += "<mtr><mtd>";
            drawNode(*row);
            fOut += "</mtd></mtr>";
        }
        fOut += "</mtable>";
    }

    // Shown by its name, with what it holds after it: a drawing never hides an element of the document.
    void unknown(const MathNode& node)
    {
        fOut += "<mrow class=\"tw-unknown\"><mtext>\u27E8";
        appendText(fOut, Name(node.name));
        fOut += "\u27E9</mtext>";
        if (firstElement(node.firstChild) != nullptr) {
            childrenInParens(node.firstChild);
        } else {
            const std::u16string text = textParts(node)[0];
            if (!text.empty()) {
                fOut += "<mtext>";
                appendText(fOut, text);
                fOut += "</mtext>";
            }
        }
        fOut += "</mrow>";
    }

    void childrenInParens(const MathNode* first)
    {
        std::vector<const MathNode*> list;
        for (const MathNode* child = firstElement(first); child != nullptr; child = nextElement(child))
            list.push_back(child);
        arguments(list);
    }

    void open() { fOut += "<mrow><mo>(</mo>"; }
    void close() { fOut += "<mo>)</mo></mrow>"; }

    // `operand`, in parentheses when it binds more loosely than `least`.
    void operand(const MathNode& operand, Prec least)
    {
        const bool parens = precOf(operand) < least;
        if (parens)
            open();
        drawNode(operand);
        if (parens)
            close();
    }

    void arguments(const std::vector<const MathNode*>& list)
    {
        open();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (cutList(i))
                break;
            if (i > 0)
                fOut += "<mo>,</mo>";
            drawNode(*list.at(i));
        }
        close();
    }

    void function(const char* nameMarkup, const std::vector<const MathNode*>& list)
    {
        fOut += nameMarkup;
        fOut += "<mo>\u2061</mo>";
        arguments(list);
    }

    void number(const MathNode& node)
    {
        const std::vector<std::u16string> parts = textParts(node);
        const XMLCh* typeText = attribute(node, u"type");
        const Name type = typeText == nullptr ? Name() : Name(typeText);
        const XMLCh* base = attribute(node, u"base");
        const bool units = hasUnits(node);
        fOut += "<mrow>";
        const auto mn = [this](const std::u16string& text) {
            fOut += "<mn>";
            appendText(fOut, text);
            fOut += "</mn>";
        };
        if (parts.size() >= 2 && type == u"rational") {
            fOut += "<mfrac>";
            mn(parts[0]);
            mn(parts[1]);
            fOut += "</mfrac>";
        } else if (parts.size() >= 2 && type == u"complex-cartesian") {
            mn(parts[0]);
            fOut += "<mo>+</mo>";
            mn(parts[1]);
            fOut += "<mi>i</mi>";
        } else if (parts.size() >= 2 && type == u"complex-polar") {
            mn(parts[0]);
            fOut += "<mo>\u2220</mo>";
            mn(parts[1]);
        } else if (parts.size() >= 2) {
            // e-notation, as CellML writes it
            mn(parts[0]);
            fOut += "<mo>\u00D7</mo><msup><mn>10</mn>";
            mn(parts[1]);
            fOut += "</msup>";
        } else if (base != nullptr && Name(base) != u"10") {
            fOut += "<msub>";
            mn(parts[0]);
            fOut += "<mn>";
            appendText(fOut, base);
            fOut += "</mn></msub>";
        } else {
            mn(parts[0]);
        }
        if (units) {
            fOut += "<mspace width=\"0.25em\"></mspace><mtext class=\"tw-units\">";
            appendText(fOut, attribute(node, u"units"));
            fOut += "</mtext>";
        }
        fOut += "</mrow>";
    }

    void piecewise(const MathNode& node)
    {
        fOut += "<mrow><mo stretchy=\"true\">{</mo><mtable class=\"tw-cases\">";
        for (const MathNode* piece = firstElement(node.firstChild); piece != nullptr; piece = nextElement(piece)) {
            if (cutList(piece == firstElement(node.firstChild) ? 0 : 1)) {
                fOut.insert(fOut.size() - std::string_view(kCut).size(), "<mtr><mtd>");
                fOut += "</mtd></mtr>";
                break;
            }
            const Name name = localName(*piece);
            if (name != u"piece" && name != u"otherwise") {
                fOut += "<mtr><mtd>";
                drawNode(*piece);
                fOut += "</mtd></mtr>";
                continue;
            }
            fOut += piece == fMarked ? "<mtr class=\"tw-mark\"><mtd>" : "<mtr><mtd>";
            const MathNode* value = firstElement(piece->firstChild);
            if (value != nullptr)
                drawNode(*value);
            fOut += "</mtd><mtd>";
            if (name == u"otherwise") {
                fOut += "<mtext>otherwise</mtext>";
            } else {
                fOut += "<mtext>if\u2002</mtext>";
                const MathNode* condition = value == nullptr ? nullptr : nextElement(value);
                if (condition != nullptr)
                    drawNode(*condition);
            }
            // A piece with more than it should hold shows the rest too.
            const MathNode* extra = value == nullptr ? nullptr : nextElement(value);
            if (name == u"piece" && extra != nullptr)
                extra = nextElement(extra);
            for (; extra != nullptr; extra = nextElement(extra)) {
                fOut += "<mspace width=\"1em\"></mspace>";
                drawNode(*extra);
            }
            fOut += "</mtd></mtr>";
        }
        fOut += "</mtable></mrow>";
    }

    // The degree that a bvar or root names, or null for the first.
    static const MathNode* degreeOf(const MathNode* holder)
    {
        const MathNode* degree = holder == nullptr ? nullptr : childNamed(*holder, u"degree");
        const MathNode* value = degree == nullptr ? nullptr : firstElement(degree->firstChild);
        if (value != nullptr && localName(*value) == u"cn") {
            const std::vector<std::u16string> parts = textParts(*value);
            if (parts.size() == 1 && parts[0] == u"1")
                return nullptr;
        }
        return value;
    }

    static const MathNode* variableOf(const MathNode& bvar)
    {
        for (const MathNode* child = firstElement(bvar.firstChild); child != nullptr; child = nextElement(child)) {
            if (localName(*child) != u"degree")
                return child;
        }
        return nullptr;
    }

    void withDegree(const char* base, const MathNode* degree)
    {
        if (degree == nullptr) {
            fOut += base;
            return;
        }
        fOut += "<msup>";
        fOut += base;
        drawNode(*degree);
        fOut += "</msup>";
    }

    // d^n y / dx^n, or ∂ for a partial derivative with one part per bound variable.
    void derivative(const MathNode& apply, const std::vector<const MathNode*>& list, bool partial)
    {
        const char* d = partial ? "<mo>\u2202</mo>" : "<mi>d</mi>";
        std::vector<const MathNode*> bvars;
        for (const MathNode* child = firstElement(apply.firstChild); child != nullptr; child = nextElement(child)) {
            if (localName(*child) == u"bvar")
                bvars.push_back(child);
        }
        const MathNode* expression = list.empty() ? nullptr : list[0];
        if (bvars.empty()) {
            // f′: the derivative of a function
            fOut += "<msup>";
            if (expression != nullptr)
                operand(*expression, kAtom);
            fOut += "<mo>\u2032</mo></msup>";
            for (std::size_t i = 1; i < list.size(); ++i)
                drawNode(*list.at(i));
            return;
        }
        const bool inside = expression != nullptr && localName(*expression) == u"ci";
        fOut += "<mrow><mfrac><mrow>";
        withDegree(d, bvars.size() == 1 ? degreeOf(bvars[0]) : nullptr);
        if (bvars.size() > 1) {
            fOut += "<mn>";
            fOut += std::to_string(bvars.size());
            fOut += "</mn>";
        }
        if (inside)
            drawNode(*expression);
        fOut += "</mrow><mrow>";
        for (const MathNode* bvar : bvars) {
            fOut += d;
            const MathNode* variable = variableOf(*bvar);
            const MathNode* degree = degreeOf(bvar);
            if (degree != nullptr)
                fOut += "<msup>";
            if (variable != nullptr)
                drawNode(*variable);
            else
                fOut += "<mi>\u25A1</mi>";
            if (degree != nullptr) {
                drawNode(*degree);
                fOut += "</msup>";
            }
        }
        fOut += "</mrow></mfrac>";
        if (!inside && expression != nullptr)
            operand(*expression, kAtom);
        for (std::size_t i = 1; i < list.size(); ++i)
            drawNode(*list.at(i));
        fOut += "</mrow>";
    }

    void limits(const char* symbol, const MathNode& apply, bool under)
    {
        const MathNode* lower = childNamed(apply, u"lowlimit");
        const MathNode* upper = childNamed(apply, u"uplimit");
        const MathNode* bvar = childNamed(apply, u"bvar");
        const MathNode* interval = childNamed(apply, u"interval");
        const MathNode* condition = childNamed(apply, u"condition");
        const MathNode* low = lower != nullptr      ? firstElement(lower->firstChild)
                              : interval != nullptr ? firstElement(interval->firstChild)
                                                    : nullptr;
        const MathNode* up = upper != nullptr                        ? firstElement(upper->firstChild)
                             : interval != nullptr && low != nullptr ? nextElement(low)
                                                                     : nullptr;
        if (condition != nullptr && low == nullptr)
            low = firstElement(condition->firstChild);
        const char* tag = low != nullptr && up != nullptr ? (under ? "munderover" : "msubsup")
                          : low != nullptr                ? (under ? "munder" : "msub")
                          : up != nullptr                 ? (under ? "mover" : "msup")
                                                          : nullptr;
        if (tag != nullptr) {
            fOut += '<';
            fOut += tag;
            fOut += '>';
        }
        fOut += symbol;
        const MathNode* variable = bvar == nullptr ? nullptr : variableOf(*bvar);
        if (low != nullptr) {
            fOut += "<mrow>";
            if (under && variable != nullptr && lower != nullptr) {
                drawNode(*variable);
                fOut += "<mo>=</mo>";
            }
            drawNode(*low);
            fOut += "</mrow>";
        }
        if (up != nullptr)
            drawNode(*up);
        if (tag != nullptr) {
            fOut += "</";
            fOut += tag;
            fOut += '>';
        }
    }

    void apply(const MathNode& apply)
    {
        const MathNode* op = firstElement(apply.firstChild);
        const std::vector<const MathNode*> list = operands(apply);
        fOut += "<mrow>";
        if (op == nullptr) {
            fOut += "<mtext>\u27E8apply\u27E9</mtext>";
            fOut += "</mrow>";
            return;
        }
        const Name name = localName(*op);
        const Infix* infix = infixOf(name);
        const std::size_t count = list.size();
        if (name == u"minus" && count == 1) {
            fOut += "<mo>\u2212</mo>";
            operand(*list[0], kProduct);
        } else if (name == u"plus" && count == 1) {
            fOut += "<mo>+</mo>";
            operand(*list[0], kProduct);
        } else if (infix != nullptr && count >= 2) {
            for (std::size_t i = 0; i < count; ++i) {
                if (cutList(i))
                    break;
                if (i > 0) {
                    fOut += "<mo>";
                    fOut += infix->symbol;
                    fOut += "</mo>";
                }
                // The right operand of minus, of mod and of a relation binds one step tighter; a different logic
                // operator inside another is always bracketed, and a signed operand after the first of a sum or
                // product.
                const bool tighter = i > 0 && (name == u"minus" || name == u"rem");
                const Prec inner = precOf(*list[i]);
                Prec least = static_cast<Prec>(
                    infix->prec + (tighter || infix->prec == kRelation || infix->prec == kImplies ? 1 : 0));
                if ((infix->prec == kOr || infix->prec == kAnd) && (inner == kOr || inner == kAnd) &&
                    localName(*firstElement(list[i]->firstChild)) != name)
                    least = kAtom;
                if (i > 0 && inner == kUnary && infix->prec >= kSum)
                    least = kPower;
                operand(*list[i], least);
            }
        } else if (name == u"divide" && count == 2) {
            fOut += "<mfrac>";
            drawNode(*list.at(0));
            drawNode(*list.at(1));
            fOut += "</mfrac>";
        } else if (name == u"power" && count == 2) {
            fOut += "<msup>";
            const bool fraction =
                localName(*list[0]) == u"apply" && localName(*firstElement(list[0]->firstChild)) == u"divide";
            if (fraction)
                open();
            operand(*list[0], fraction ? kImplies : kAtom);
            if (fraction)
                close();
            drawNode(*list.at(1));
            fOut += "</msup>";
        } else if (name == u"root" && count == 1) {
            const MathNode* degree = degreeOf(&apply);
            const bool square = degree == nullptr || (localName(*degree) == u"cn" && textParts(*degree)[0] == u"2");
            if (square) {
                fOut += "<msqrt>";
                drawNode(*list.at(0));
                fOut += "</msqrt>";
            } else {
                fOut += "<mroot>";
                drawNode(*list.at(0));
                drawNode(*degree);
                fOut += "</mroot>";
            }
        } else if ((name == u"abs" || name == u"floor" || name == u"ceiling") && count == 1) {
            const char* left = name == u"abs" ? "|" : name == u"floor" ? "\u230A" : "\u2308";
            const char* right = name == u"abs" ? "|" : name == u"floor" ? "\u230B" : "\u2309";
            fOut += "<mo>";
            fOut += left;
            fOut += "</mo>";
            drawNode(*list.at(0));
            fOut += "<mo>";
            fOut += right;
            fOut += "</mo>";
        } else if (name == u"exp" && count == 1) {
            fOut += "<msup><mi>e</mi>";
            drawNode(*list.at(0));
            fOut += "</msup>";
        } else if (name == u"not" && count == 1) {
            fOut += "<mo>\u00AC</mo>";
            operand(*list[0], kUnary);
        } else if (name == u"factorial" && count == 1) {
            operand(*list[0], kAtom);
            fOut += "<mo>!</mo>";
        } else if (name == u"log" && count == 1) {
            const MathNode* logbase = childNamed(apply, u"logbase");
            const MathNode* base = logbase == nullptr ? nullptr : firstElement(logbase->firstChild);
            if (base == nullptr) {
                function("<mi>log</mi>", list);
            } else {
                fOut += "<msub><mi>log</mi>";
                drawNode(*base);
                fOut += "</msub><mo>\u2061</mo>";
                arguments(list);
            }
        } else if (name == u"diff" || name == u"partialdiff") {
            derivative(apply, list, name == u"partialdiff");
        } else if (name == u"int") {
            limits("<mo>\u222B</mo>", apply, false);
            for (const MathNode* item : list)
                operand(*item, kProduct);
            if (const MathNode* bvar = childNamed(apply, u"bvar")) {
                fOut += "<mspace width=\"0.17em\"></mspace><mi>d</mi>";
                if (const MathNode* variable = variableOf(*bvar))
                    drawNode(*variable);
            }
        } else if (name == u"sum" || name == u"product") {
            limits(name == u"sum" ? "<mo>\u2211</mo>" : "<mo>\u220F</mo>", apply, true);
            for (const MathNode* item : list)
                operand(*item, kProduct);
        } else if (isFunction(name)) {
            std::string mi = "<mi>";
            appendText(mi, name);
            mi += "</mi>";
            function(mi.c_str(), list);
        } else if (name == u"ci") {
            // a function of the document's own: f(x)
            drawNode(*op);
            fOut += "<mo>\u2061</mo>";
            arguments(list);
        } else {
            // No drawing of its own, or the wrong number of operands: its name and its operands.
            fOut += "<mtext class=\"tw-unknown\">";
            appendText(fOut, Name(op->name));
            fOut += "</mtext>";
            arguments(list);
        }
        fOut += "</mrow>";
    }

    std::string& fOut;
    const MathNode* fMarked;
    DrawLimits fLimits;
    std::size_t fStart;
    std::size_t fDepth = 0;
};

} // namespace

std::string draw(const MathNode& node, const MathNode* marked, const DrawLimits& limits)
{
    std::string out = "<math display=\"block\">";
    Drawer(out, marked, limits).drawNode(node);
    out += "</math>";
    return out;
}

} // namespace tarnwick::present
