// The validator over the compact tree: no copy is built, failures name the element and the rule.
#include "MathLint.hpp"

#include <utility>

#include "CellmlRules.hpp"

namespace tarnwick {
namespace {

using mathml::detail::Code;
using mathml::detail::CoreName;
using mathml::detail::CoreNameInfo;
using mathml::detail::ProfileRule;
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
// A failure's Rule is cast straight to an index into this table, so a new Rule without a row must
// stop the build. The assert compares counts alone: rows put in another order still compile, and a
// violation would then carry another rule's id.
static_assert(std::size(kRules) == mathml::detail::kRuleCount);

// Carries one broken rule from fail() up to the catch in checkMathElement. The node can be null
// when the thing at fault is an element that is not there. The type has no base class, so a
// handler for std::exception would not catch it.
struct LintFailure {
    const MathNode* node;
    Rule rule;
    std::u16string message;
};

// The rules over the compact tree, which holds no copy: every append is a no-op.
struct LintTree {
    using Node = const MathNode*;
    // The rules are written for trees that also build a copy and hand an output position around.
    // Here that position has no content, which is why the append functions below can ignore it.
    struct Out {};
    static constexpr bool kWholeNames = false;

    static Node firstChild(Node node) { return node->firstChild; }
    static Node nextSibling(Node node) { return node->nextSibling; }
    static bool isElementNode(Node node) { return node->kind == MathNode::Element; }
    static bool isTextNode(Node node) { return node->kind == MathNode::Text; }
    static bool isCDataNode(Node node) { return node->kind == MathNode::CData; }
    static bool isForeign(Node node) { return node->foreign; }
    // Finds an attribute by local name and namespace together; both must match, so a units
    // attribute in another namespace is passed over. The result points at the text the node refers
    // to and is not a copy; nullptr means that no attribute matched.
    static const XMLCh* attribute(Node node, const XMLCh* uri, const XMLCh* localName)
    {
        for (const MathAttribute* at = node->attributes; at != nullptr; at = at->next) {
            // The builder keeps the names as constants: the same pointer, as a rule, saves comparing text.
            if ((at->localName == localName || xercesc::XMLString::equals(at->localName, localName)) &&
                (at->uri == uri || xercesc::XMLString::equals(at->uri, uri)))
                return at->value;
        }
        return nullptr;
    }
    static const XMLCh* tagName(Node node) { return node->name; }
    // Both numbers are already stored in the node, so telling one core element from another costs
    // no text comparison. The row tells apart names that share a kind.
    static CoreNameInfo coreName(Node node) { return {static_cast<CoreName>(node->nameKind), node->nameRow}; }
    // The length is taken from the node and not from a scan for a terminator, so a caller should
    // read the text by that length.
    static const XMLCh* textData(Node node, std::size_t& length)
    {
        length = node->length;
        return node->text;
    }
    // An Out has no state that could mark a failed append, so the answer is a constant and a rule
    // that tests its output carries on.
    static bool isOutput(Out /*out*/) { return true; }

    // Throwing ends the walk through the current equation at its first broken rule. The carried
    // node and the code are dropped, since LintFailure has no place for them; the message is
    // moved, not copied.
    [[noreturn]] static void fail(Node /*carried*/, Node about, Rule rule, std::u16string message, Code /*code*/)
    {
        throw LintFailure{about, rule, std::move(message)};
    }

    // The message type is a template parameter so that whatever form the rules pass compiles here,
    // although it is never read.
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

// Answers from the stored kind, true for cn and ci and false for the rest, without looking at the
// element's children.
bool coreRulesReadText(const MathNode& element)
{
    const CoreName kind = LintTree::coreName(&element).kind;
    return kind == CoreName::Cn || kind == CoreName::Ci;
}

// Checks each equation directly under math on its own and reports at most one violation for each,
// because the first broken rule leaves addEq by exception. With three equations of which the last
// two are broken, report is called twice, in document order. An element that is not math gives no
// report at all.
void checkMathElement(const MathNode& math, const std::function<void(const MathNode&, const Violation&)>& report)
{
    if (!Lint::is(&math, u"math"))
        return;
    for (const MathNode* child = math.firstChild; child != nullptr; child = child->nextSibling) {
        if (!Lint::is(child, CoreName::Apply))
            continue;
        const MathNode* eq = Lint::firstElement(child);
        // An apply that begins with some other element is not treated as an equation and is
        // skipped without a report.
        if (!Lint::is(eq, u"eq"))
            continue;
        try {
            // A normal return means that the equation kept the rules; a broken one arrives in the
            // handler below as a LintFailure.
            Lint::addEq(eq, LintTree::Out{});
            continue;
        } catch (LintFailure& failure) {
            // A missing side has no element of its own: the equation's apply, whose children are
            // wrong, stands for it.
            const MathNode* node = failure.node != nullptr ? failure.node : child;
            // The handler takes the failure by non-const reference so that its message can be
            // moved out here. The rule's number picks the id: 0 gives equation-sides, 2 gives
            // cn-token.
            const Violation violation{node, std::move(failure.message),
                                      kRules[static_cast<std::size_t>(failure.rule)].id};
            // The callback gets the equation's apply as well as the narrower node inside the
            // violation. It runs within the handler, so an exception it throws leaves
            // checkMathElement and the remaining equations go unchecked.
            report(*child, violation);
        }
    }
}

namespace {

// Indexed by ProfileRule; a rule with a core rule's meaning keeps its id.
const ProfileRuleInfo kProfileRules[] = {
    {"element-not-allowed",
     "Every element inside math is one the version allows: in 2.0 its list of MathML elements, in 1.x MathML 2.0 "
     "content markup (annotations aside); never presentation markup or another namespace.",
     "<apply><eq/><ci>x</ci><mn>1</mn></apply>", false, "CellML 1.0/1.1 section 4.4.1.1; CellML 2.0 section 2.12"},
    {"element-outside-subset",
     "CellML 1.x recommends a subset of content MathML; an element outside it (sum, int, csymbol, min, max, rem, ...) "
     "is valid MathML that other CellML tools may not read.",
     "<apply><eq/><ci>x</ci><apply><rem/><ci>a</ci><ci>b</ci></apply></apply>", true,
     "CellML 1.0/1.1 section 4.2.3 (a recommendation, not a firm rule)"},
    {"operand-kind", "", "", false, "CellML 2.0 section 2.12; MathML 2.0 content markup"},
    {"operator-arity", "", "", false, "MathML 2.0 content markup, as CellML 1.0 4.4.1.1 and 2.0 2.12 adopt it"},
    {"apply-operator", "", "", false, "MathML 2.0 content markup"},
    {"constant-empty", "", "", false, "MathML 2.0 content markup"},
    {"diff-shape", "", "", false, "MathML 2.0 content markup; CellML 2.0 section 2.12"},
    {"bvar-shape", "", "", false, "MathML 2.0 content markup; CellML 2.0 section 2.12"},
    {"qualifier-shape", "", "", false, "MathML 2.0 content markup"},
    {"piecewise-piece", "", "", false, "MathML 2.0 content markup"},
    {"piece-shape", "", "", false, "MathML 2.0 content markup"},
    {"value-kind",
     "Arithmetic takes numbers, logic takes booleans, and a piece's condition is a boolean; no CellML rule forbids "
     "mixing them, but it is almost always a mistake.",
     "<apply><eq/><ci>x</ci><apply><plus/><cn cellml:units=\"dimensionless\">7</cn><false/></apply></apply>", true,
     "MathML 2.0 content markup (the CellML test set counts such models valid)"},
    {"ci-token", "", "", false,
     "CellML 1.0 section 2.4.1 and 4.4.2.1; 1.1 section 2.4.1; CellML 2.0 sections 1.3.1 and 2.12.3"},
    {"cn-token", "", "", false, "CellML 2.0 sections 1.3.3, 1.3.4 and 2.12.5; MathML 2.0 for CellML 1.x"},
    {"cn-type",
     "A cn's type is one the version knows: in 2.0 real or e-notation in base 10; in 1.x MathML 2.0's types, with a "
     "base from 2 to 36 for real and integer.",
     "<cn cellml:units=\"second\" type=\"integer\">3</cn> (CellML 2.0)", false,
     "CellML 2.0 section 2.12.5; MathML 2.0"},
    {"cn-notation",
     "A 1.x cn that some CellML tools do not read: a real with an exponent, a digit outside its base, or a "
     "complex or constant type in a real-valued model.",
     "<cn cellml:units=\"second\">1e-6</cn> (CellML 1.x)", true, "MathML 2.0's cn, as CellML 1.0 4.4.1.1 adopts it"},
    {"units-missing", "Every cn carries a units attribute in the CellML namespace of the model's version.",
     "<cn>1</cn>", false, "CellML 1.0/1.1 section 4.4.3.1; CellML 2.0 section 2.12.4"},
};

// The CellML profiles over the compact tree: findings and references go to the caller's sinks.
struct ProfileTree : LintTree {
    static constexpr const XMLCh* kUnitsName = kCnUnits;
    static constexpr const XMLCh* kTypeName = kCnType;
    static constexpr const XMLCh* kBaseName = kCnBase;
    static constexpr const XMLCh* kNoSpace = kNoNamespace;

    // Both sinks are held by reference, so the functions passed to the constructor must outlive
    // this object. In checkCellmlMath they are its own parameters, which do.
    const std::function<void(const ProfileFinding&)>& sink;
    const std::function<void(const ProfileReference&)>& names;

    // May be null, and then readingOf offers no slot. The storage belongs to the caller, so
    // readings can be kept from one checkCellmlMath call to the next.
    ProfileNames* read;

    ProfileTree(const std::function<void(const ProfileFinding&)>& report,
                const std::function<void(const ProfileReference&)>& reference, ProfileNames* kept)
        : sink(report), names(reference), read(kept)
    {}

    // Where the reading of the node's name is kept for the run; nullptr for the names the core rules do not tell
    // apart (the four constants share one reading) and those they do not read.
    const void** readingOf(Node node) const
    {
        const auto kind = static_cast<CoreName>(node->nameKind);
        // The limit of 16 kinds keeps the index below 4096, given rows below 256: the highest is
        // 15 * 256 + 255 = 4095.
        if (read == nullptr || kind == CoreName::Other || kind == CoreName::Constant || node->nameKind >= 16)
            return nullptr;
        // Each kind has a block of 256 slots, one for each row: kind 3, row 5 is slot 773. A row
        // of 256 or more would land in the next kind's block. The address of the slot is returned
        // so that the rules can fill it as well as read it.
        return &read->byCoreName[node->nameKind * 256U + node->nameRow];
    }

    // Unlike LintTree::fail, this returns to the rules, so one statement can give several
    // findings.
    void report(Node node, Node statement, ProfileRule rule, const std::u16string& message) const
    {
        // The row supplies the id and whether the finding is a warning: rule 0,
        // element-not-allowed, is not one, while rule 1, element-outside-subset, is.
        const ProfileRuleInfo& info = kProfileRules[static_cast<std::size_t>(rule)];
        sink(ProfileFinding{node, statement, message, info.id, info.warning});
    }
    // The name is a view that owns no text; it is handed to the sink within this same call.
    void reference(Node node, Node statement, bool units, std::u16string_view name) const
    {
        names(ProfileReference{node, statement, units, name});
    }
};

} // namespace

// Runs the profile rules for one version over a math element. Results go out through the two
// callbacks while the rules run, and nothing is returned.
void checkCellmlMath(const MathNode& math, CellmlVersion version,
                     const std::function<void(const ProfileFinding&)>& report,
                     const std::function<void(const ProfileReference&)>& reference, ProfileNames* names)
{
    ProfileTree tree(report, reference, names);
    // The public enum and the one in mathml::detail are separate types joined by a plain cast, so
    // their values must stay equal. The two functions below rely on the same match.
    mathml::detail::ProfileRules<ProfileTree> rules{tree, static_cast<mathml::detail::CellmlVersion>(version)};
    rules.checkMath(&math);
}

const char16_t* cellmlNamespace(CellmlVersion version)
{
    return mathml::detail::cellmlNamespace(static_cast<mathml::detail::CellmlVersion>(version));
}

const char16_t* cellmlVersionText(CellmlVersion version)
{
    return mathml::detail::versionName(static_cast<mathml::detail::CellmlVersion>(version));
}

// The vector is built on the first call, which is safe from several threads, and the same one is
// returned afterwards, so the reference stays good until the program's static objects are
// destroyed. Entries stand in ProfileRule order.
const std::vector<ProfileRuleInfo>& cellmlMathRules()
{
    static const std::vector<ProfileRuleInfo> rules(std::begin(kProfileRules), std::end(kProfileRules));
    return rules;
}

// Lists the rules whose ids checkMathElement reports, in Rule order. Some ids, such as ci-token,
// are also in cellmlMathRules, so an id alone does not tell which of the two checks produced it.
const std::vector<RuleInfo>& validatorRules()
{
    static const std::vector<RuleInfo> rules(std::begin(kRules), std::end(kRules));
    return rules;
}

} // namespace tarnwick
