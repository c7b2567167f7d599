// The validator over the compact tree: no copy is built, failures name the element and the rule.
#include "MathLint.hpp"

#include <utility>

#include "ValidatorRules.hpp"

namespace tarnwick {
namespace {

using mathml::detail::Code;
using mathml::detail::Rule;

// Indexed by Rule.
const RuleInfo kRules[] = {
    {"equation-sides", "An equation's eq is followed by exactly two sides, each an apply, ci, cn or piecewise.",
     "<apply><eq/><ci>x</ci></apply>"},
    {"constant-empty", "A constant (true, false, notanumber, pi, infinity, exponentiale) holds no element.",
     "<apply><eq/><ci>x</ci><piecewise><piece><cn>1</cn><true><ci>b</ci></true></piece></piecewise></apply>"},
    {"cn-token", "A cn holds only text made of digits, e, E, +, - and full stops, with white space around it.",
     "<apply><eq/><ci>x</ci><cn>1,5</cn></apply>"},
    {"ci-token", "A ci holds only text made of ASCII letters, digits and underscores, with white space around it.",
     "<apply><eq/><ci>x'</ci><cn>1</cn></apply>"},
    {"apply-operator", "An apply holds an operator element first.", "<apply><eq/><ci>x</ci><apply/></apply>"},
    {"operator-unknown", "An apply's operator is one of the 47 accepted operators, written without a prefix.",
     "<apply><eq/><ci>x</ci><apply><arccot/><ci>y</ci></apply></apply>"},
    {"operand-kind", "Every operand of an operator, and the expression under diff, is an apply, ci, cn or piecewise.",
     "<apply><eq/><ci>x</ci><apply><plus/><ci>y</ci><pi/></apply></apply>"},
    {"operator-arity",
     "An operator has as many operands as its arity allows; the degree of root and the logbase of log are no "
     "operands.",
     "<apply><eq/><ci>x</ci><apply><sin/><ci>y</ci><ci>z</ci></apply></apply>"},
    {"diff-shape", "A diff is followed by its expression and at most one bvar beside it.",
     "<apply><eq/><ci>x</ci><apply><diff/><ci>y</ci><ci>t</ci></apply></apply>"},
    {"piecewise-piece", "A piecewise begins with a piece.",
     "<apply><eq/><ci>x</ci><piecewise><otherwise><cn>0</cn></otherwise></piecewise></apply>"},
    {"piece-shape",
     "A piece holds a value (an apply, ci, cn or piecewise) and a condition (an apply, true or false); an "
     "otherwise holds one value.",
     "<apply><eq/><ci>x</ci><piecewise><piece><cn>1</cn><ci>c</ci></piece></piecewise></apply>"},
    {"qualifier-shape", "A degree or logbase holds exactly one apply, ci, cn or piecewise.",
     "<apply><eq/><ci>x</ci><apply><root/><degree><cn>2</cn><cn>3</cn></degree><ci>y</ci></apply></apply>"},
    {"bvar-shape", "A bvar holds its bound variable (an apply, ci, cn or piecewise) and at most a degree beside it.",
     "<apply><eq/><ci>x</ci><apply><diff/><bvar/><ci>y</ci></apply></apply>"},
};
static_assert(std::size(kRules) == mathml::detail::kRuleCount);

struct LintFailure {
    const MathNode* node;
    Rule rule;
    std::u16string message;
};

// The rules over the compact tree, which holds no copy: every append is a no-op.
struct LintTree {
    using Node = const MathNode*;
    struct Out {};

    static Node firstChild(Node node) { return node->firstChild; }
    static Node nextSibling(Node node) { return node->nextSibling; }
    static bool isElementNode(Node node) { return node->kind == MathNode::Element; }
    static bool isTextNode(Node node) { return node->kind == MathNode::Text; }
    static const XMLCh* tagName(Node node) { return node->name; }
    static const XMLCh* textData(Node node, std::size_t& length)
    {
        length = node->length;
        return node->text;
    }
    static bool isOutput(Out /*out*/) { return true; }

    [[noreturn]] static void fail(Node /*carried*/, Node about, Rule rule, std::u16string message, Code /*code*/)
    {
        throw LintFailure{about, rule, std::move(message)};
    }

    template <typename Message>
    static Out appendClone(Node /*in*/, Out /*out*/, Node /*carried*/, Message /*message*/)
    {
        return {};
    }
    static void appendToken(Out /*copy*/, const XMLCh* /*text*/, std::size_t /*length*/, Node /*carried*/,
                            const char16_t* /*message*/)
    {}
    // Nothing here can throw but the rules and the allocator: both pass on.
    template <typename Body, typename DomMessage, typename OtherMessage>
    static void guard(Out /*out*/, Body body, DomMessage /*domMessage*/, OtherMessage /*otherMessage*/)
    {
        body();
    }
};

using Lint = mathml::detail::Rules<LintTree>;

} // namespace

void checkMathElement(const MathNode& math, const std::function<void(const MathNode&, const Violation&)>& report)
{
    if (!Lint::is(&math, u"math"))
        return;
    for (const MathNode* child = math.firstChild; child != nullptr; child = child->nextSibling) {
        if (!Lint::is(child, u"apply"))
            continue;
        const MathNode* eq = Lint::firstElement(child);
        if (!Lint::is(eq, u"eq"))
            continue;
        try {
            Lint::addEq(eq, LintTree::Out{});
            continue;
        } catch (LintFailure& failure) {
            // A missing side has no element of its own: the equation's apply, whose children are
            // wrong, stands for it.
            const MathNode* node = failure.node != nullptr ? failure.node : child;
            const Violation violation{node, std::move(failure.message),
                                      kRules[static_cast<std::size_t>(failure.rule)].id};
            report(*child, violation);
        }
    }
}

const std::vector<RuleInfo>& validatorRules()
{
    static const std::vector<RuleInfo> rules(std::begin(kRules), std::end(kRules));
    return rules;
}

} // namespace tarnwick
