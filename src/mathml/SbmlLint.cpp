// The SBML profile over the compact tree: its rule table, and the walk's findings and names handed to the caller.
#include "SbmlRules.hpp"

namespace tarnwick {
namespace {

using mathml::detail::SbmlRule;

// Indexed by SbmlRule; a rule with a core or CellML rule's meaning keeps its id.
const ProfileRuleInfo kSbmlRules[] = {
    {"element-not-allowed", "", "", false,
     "SBML rules 10201 and 10202 (L2 section 3.4.1 / L3 section 3.4.1); piecewise, semantics and qualifier shape"},
    {"attribute-not-allowed",
     "An element inside an SBML model's math carries only style, class, id and the attributes its version permits: "
     "cn's type, csymbol's encoding and definitionURL, from L2V3 annotation's encoding and semantics' definitionURL, "
     "from L2V5 ci's definitionURL, and in Level 3 a cn's sbml:units.",
     "<cn sbml:units=\"mole\">1</cn> (SBML Level 2)", false, "SBML rules 10203, 10204, 10206 and 10220"},
    {"lambda-misplaced",
     "A lambda stands only at the top of a function definition's math (from L2V3 also inside a semantics there), and "
     "a function definition's math holds one.",
     "<kineticLaw><math><lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda></math></kineticLaw>", false,
     "SBML rules 10208 and 20301; section 4.3"},
    {"csymbol-unknown",
     "A csymbol has encoding=\"text\" and one of the definition URLs SBML defines for the version: time and delay, "
     "avogadro from Level 3, rateOf from L3V2.",
     "<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/now\">t</csymbol>", false,
     "SBML rule 10205; section 3.4.6"},
    {"operator-arity", "", "", false,
     "SBML rule 10218; section 3.4.1 (max and min without operands: a warning); piece, otherwise, delay and rateOf"},
    {"apply-operator", "", "", false, "SBML rule 10218: an apply begins with an operator, a function's ci or delay"},
    {"constant-empty", "", "", false, "SBML section 3.4.1"},
    {"bvar-invalid", "A bvar of a lambda holds exactly one ci, the argument's name.",
     "<lambda><bvar><cn>1</cn></bvar><cn>0</cn></lambda>", false, "SBML rule 20308 (L3V2); L2 appendix B"},
    {"function-body-symbol",
     "A function definition's body uses no csymbol time (from L2V2), delay (from L2V5), avogadro or rateOf.",
     "<lambda><apply><times/><csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/time\"/>"
     "<cn>2</cn></apply></lambda>",
     false, "SBML rule 20304; section 4.3.2"},
    {"variable-undeclared", "", "", false,
     "SBML rules 10215, 10216 and 20304: a ci names a species, compartment, parameter, reaction, species reference "
     "(Level 3) or local parameter of the kinetic law; in a function's body only its bvars"},
    {"rateof-target", "The operand of csymbol rateOf is a ci.",
     "<apply><csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/rateOf\"/><cn>1</cn></apply>",
     false, "SBML rule 10223 (L3V2)"},
    {"ci-token", "", "", false, "SBML section 3.4.3: the content of a ci is an SId"},
    {"number-invalid",
     "A cn of an SBML model is of type real, integer, rational or e-notation, written as the type wants (a rational "
     "and an e-notation as two parts around one sep), its integers fitting 32 bits and its reals a double.",
     "<cn type=\"e-notation\">2e-5</cn>", false, "SBML rule 10207; section 3.4.2"},
    {"cn-notation", "", "", true,
     "SBML section 3.4.2: a real cn has no exponent (2e-5); models often write one, so a warning"},
    {"units-invalid", "A cn's sbml:units is an UnitSId.", "<cn sbml:units=\"per second\">1</cn>", false,
     "SBML rule 10311 (Level 3)"},
    {"value-kind", "", "", false,
     "SBML rules 10209-10213, 10217, 21001 and 21202 (Level 2 and L3V1: errors); L3V2 reads booleans as numbers and "
     "back (a warning), and from Level 3 mixed piecewise values are a warning"},
    {"package-math-unchecked",
     "An element or csymbol that SBML core does not define, in a model that declares a required package: the package "
     "may define it, and this profile does not check it.",
     "<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/distrib/normal\"/>", true,
     "SBML Level 3 section 3.4.1 and the package's own document"},
};
static_assert(std::size(kSbmlRules) == static_cast<std::size_t>(SbmlRule::PackageMathUnchecked) + 1);

struct Sink : mathml::detail::SbmlSink {
    const std::function<void(const ProfileFinding&)>& findings;
    const std::function<void(const SbmlReference&)>& names;

    Sink(const std::function<void(const ProfileFinding&)>& report,
         const std::function<void(const SbmlReference&)>& reference)
        : findings(report), names(reference)
    {}
    void report(const MathNode* node, const MathNode* statement, SbmlRule rule, std::u16string message,
                bool warning) override
    {
        findings(ProfileFinding{node, statement, std::move(message), kSbmlRules[static_cast<std::size_t>(rule)].id,
                                warning});
    }
    void reference(const SbmlReference& name) override { names(name); }
};

} // namespace

void checkSbmlMath(const MathNode& math, const SbmlContext& context,
                   const std::function<void(const ProfileFinding&)>& report,
                   const std::function<void(const SbmlReference&)>& reference)
{
    Sink sink(report, reference);
    static thread_local mathml::detail::SbmlScratch scratch;
    mathml::detail::SbmlRules rules(sink, context, scratch);
    rules.checkMath(&math);
}

const char16_t* sbmlNamespace(SbmlVersion version) { return mathml::detail::sbmlNamespace(version); }

const char16_t* sbmlVersionText(SbmlVersion version) { return mathml::detail::sbmlVersionName(version); }

const std::vector<ProfileRuleInfo>& sbmlMathRules()
{
    static const std::vector<ProfileRuleInfo> rules(std::begin(kSbmlRules), std::end(kSbmlRules));
    return rules;
}

} // namespace tarnwick
