// SBML's rules in the lint engine: per level and version, small models that keep or break each rule, with the
// rule, message, severity and place of the finding; where names resolve (local parameters, function definitions,
// unit definitions); which documents get the profile; and the bare SBML formulas of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FileChecker.hpp"
#include "LintTestText.hpp"
#include "XercesSession.hpp"

using tarnwick::lint::FileChecker;
using tarnwick::lint::Finding;
using tarnwick::lint::Position;
using tarnwick::lint::Profile;
using tarnwick::lint::Severity;
using tarnwick::lint::testing::fromUtf8;
using tarnwick::lint::testing::positionOf;

namespace {

const bool gRegistered = tarnwick::testing::registerXercesSession();

const std::vector<std::string> kVersions = {"2.1", "2.2", "2.3", "2.4", "2.5", "3.1", "3.2"};

std::vector<Finding> check(const std::string& text, Profile profile = Profile::Auto)
{
    FileChecker checker;
    checker.setProfile(profile);
    return checker.checkMemory(text.data(), text.size(), "model.xml", "model.xml");
}

std::string describe(const std::vector<Finding>& findings)
{
    std::string out;
    for (const Finding& f : findings)
        out += std::to_string(f.at.line) + ":" + std::to_string(f.at.column) + " [" + f.rule + "] " + f.message + " (" +
               f.profile + ")\n";
    return out;
}

std::string namespaceOf(const std::string& version)
{
    if (version == "2.1")
        return "http://www.sbml.org/sbml/level2";
    if (version[0] == '2')
        return "http://www.sbml.org/sbml/level2/version" + version.substr(2);
    return "http://www.sbml.org/sbml/level3/version" + version.substr(2) + "/core";
}

bool level3(const std::string& version) { return version[0] == '3'; }

// A model of `version`: compartment c, species S and P, global parameter k, function definition f(x) (x times 2),
// unit definition per_s, reaction r (S to P) whose kinetic law has a local parameter kl (declared after its math,
// as Level 2 orders it), an event, and `where`'s math holding `body`. A '@' in the body marks the element a
// finding must point at; it is taken out.
std::string model(const std::string& version, std::string body, const std::string& where = "kineticLaw",
                  Position* marked = nullptr)
{
    const bool l3 = level3(version);
    const std::string math =
        "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" xmlns:sbml=\"" + namespaceOf(version) + "\">";
    const auto holding = [&](const std::string& name, const std::string& fallback) {
        return where == name ? std::string("@@BODY@@") : fallback;
    };
    std::string text =
        "<?xml version=\"1.0\"?>\n<sbml xmlns=\"" + namespaceOf(version) + "\" level=\"" + version.substr(0, 1) +
        "\" version=\"" + version.substr(2) +
        "\">\n"
        "<model id=\"m\">\n"
        "<listOfFunctionDefinitions><functionDefinition id=\"f\">" +
        math + "<lambda><bvar><ci>x</ci></bvar><apply><times/><ci>x</ci><cn>2</cn></apply></lambda></math>" +
        "</functionDefinition>" +
        (where == "functionDefinition" ? "<functionDefinition id=\"g\">" + math + "@@BODY@@</math></functionDefinition>"
                                       : "") +
        "</listOfFunctionDefinitions>\n"
        "<listOfUnitDefinitions><unitDefinition id=\"per_s\"><listOfUnits><unit kind=\"second\" exponent=\"-1\"" +
        (l3 ? " scale=\"0\" multiplier=\"1\"" : "") +
        "/></listOfUnits></unitDefinition></listOfUnitDefinitions>\n"
        "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>\n"
        "<listOfSpecies><species id=\"S\" compartment=\"c\"/><species id=\"P\" compartment=\"c\"/></listOfSpecies>\n"
        "<listOfParameters><parameter id=\"k\"/></listOfParameters>\n" +
        (where == "assignmentRule" ? "<listOfRules><assignmentRule variable=\"k\">" + math +
                                         "@@BODY@@</math></assignmentRule></listOfRules>\n"
                                   : "") +
        "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"S\"" +
        (l3 ? " id=\"sr\"" : "") +
        "/></listOfReactants><listOfProducts><speciesReference species=\"P\"/></listOfProducts>\n"
        "<kineticLaw>" +
        math + holding("kineticLaw", "<apply><times/><ci>kl</ci><ci>S</ci></apply>") + "</math>" +
        (l3 ? "<listOfLocalParameters><localParameter id=\"kl\"/></listOfLocalParameters>"
            : "<listOfParameters><parameter id=\"kl\"/></listOfParameters>") +
        "</kineticLaw></reaction></listOfReactions>\n"
        "<listOfEvents><event" +
        (version == "3.1" || version == "3.2" ? " useValuesFromTriggerTime=\"true\"" : "") + "><trigger>" + math +
        holding("trigger", "<apply><gt/><csymbol encoding=\"text\" "
                           "definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol><cn>1</cn></apply>") +
        "</math></trigger><listOfEventAssignments><eventAssignment variable=\"k\">" + math +
        "<cn>2</cn></math></eventAssignment></listOfEventAssignments></event></listOfEvents>\n"
        "</model>\n</sbml>\n";
    const std::size_t at = text.find("@@BODY@@");
    if (at == std::string::npos)
        return text;
    text.replace(at, 8, "");
    const std::size_t mark = body.find('@');
    if (mark != std::string::npos) {
        body.erase(mark, 1);
        if (marked != nullptr)
            *marked = positionOf(fromUtf8(text.substr(0, at) + body), at + mark);
    }
    text.insert(at, body);
    return text;
}

bool holds(const std::string& versions, const std::string& version)
{
    std::istringstream in(versions);
    std::string one;
    while (in >> one) {
        if (one == version || (one.back() == '+' && version >= one.substr(0, one.size() - 1)))
            return true;
    }
    return false;
}

TEST(SbmlProfile, AValidModelOfEveryVersionHasNoFindingAndNamesItsVersion)
{
    for (const std::string& version : kVersions) {
        const std::string text = model(version, "<apply><times/><ci>kl</ci><ci>S</ci><apply><ci>f</ci><ci>k</ci>"
                                                "</apply><ci>c</ci><ci>r</ci></apply>");
        EXPECT_TRUE(check(text).empty()) << version << "\n" << describe(check(text));
        // The profile shows even without a finding: a broken number gives one to read it from.
        const std::vector<Finding> findings = check(model(version, "<cn>1.2.3</cn>"));
        ASSERT_EQ(findings.size(), 1U) << version << "\n" << describe(findings);
        EXPECT_EQ(findings[0].profile, "sbml" + version);
        EXPECT_TRUE(check(model(version, "<cn>1.2.3</cn>"), Profile::Core).empty()) << version;
    }
}

struct RuleCase {
    const char* versions; // those it holds for: "2.4", or "3.1+" for 3.1 and later
    const char* where;    // the element whose math holds the body
    const char* body;     // '@' marks the element the finding is about
    const char* rule;
    const char* message; // the start of the message
    Severity severity = Severity::Error;
};

const RuleCase kRuleCases[] = {
    // Elements, attributes and shape.
    {"2.1+", "kineticLaw", "<apply><plus/><ci>S</ci>@<mn>1</mn></apply>", "element-not-allowed",
     R"(Element "mn" is not allowed in SBML mathematics)"},
    {"2.1 2.4 3.1", "kineticLaw", "<apply>@<max/><ci>S</ci><ci>k</ci></apply>", "element-not-allowed",
     R"(Element "max" is not allowed in SBML mathematics)"},
    {"2.1+", "kineticLaw", "<apply><plus/><ci>S</ci>@<x:y xmlns:x=\"urn:x\"/></apply>", "element-not-allowed",
     R"(Element "x:y" is not MathML)"},
    {"2.1+", "kineticLaw", "<apply><minus/><ci>S</ci>@<degree><cn>2</cn></degree></apply>", "element-not-allowed",
     R"(Element "degree" does not belong to "minus")"},
    {"2.1+", "kineticLaw", "<piecewise>@<otherwise><cn>0</cn></otherwise><piece><cn>1</cn><true/></piece></piecewise>",
     "element-not-allowed", R"(An "otherwise" must be the last child of its piecewise)"},
    {"2.1+", "kineticLaw", "<apply><plus/>@<cn type=\"integer\" base=\"2\">1</cn><ci>S</ci></apply>",
     "attribute-not-allowed", R"(Attribute "base" is not allowed on "cn")"},
    {"2.1 2.4", "kineticLaw", "<apply><plus/>@<cn sbml:units=\"mole\">1</cn><ci>S</ci></apply>",
     "attribute-not-allowed", R"(Attribute "units" is not allowed on "cn")"},
    {"2.1 2.4", "kineticLaw", "@<ci definitionURL=\"urn:x\">S</ci>", "attribute-not-allowed",
     R"(Attribute "definitionURL" is not allowed on "ci")"},
    // Operand counts, operators and csymbols.
    {"2.1+", "kineticLaw", "<apply>@<divide/><ci>S</ci></apply>", "operator-arity",
     R"(The operator "divide" takes exactly two operands)"},
    {"2.1+", "trigger", "<apply>@<gt/><ci>S</ci></apply>", "operator-arity",
     R"(The operator "gt" takes at least two operands)"},
    {"3.2", "kineticLaw", "<apply>@<max/></apply>", "operator-arity",
     R"(The operator "max" takes at least one operand)", Severity::Warning},
    {"2.1+", "kineticLaw", "<piecewise>@<piece><cn>1</cn></piece></piecewise>", "operator-arity",
     "A piece holds exactly a value and a condition"},
    {"2.1+", "kineticLaw",
     "<apply>@<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/delay\">d</csymbol>"
     "<ci>S</ci></apply>",
     "operator-arity", "The csymbol delay takes exactly two operands"},
    {"2.1+", "kineticLaw",
     "<apply><times/><ci>S</ci>@<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/now\">"
     "n</csymbol></apply>",
     "csymbol-unknown", R"(The csymbol "http://www.sbml.org/sbml/symbols/now" is not one that SBML)"},
    {"2.1 2.5", "kineticLaw",
     "<apply><times/><ci>S</ci>@<csymbol encoding=\"text\" "
     "definitionURL=\"http://www.sbml.org/sbml/symbols/avogadro\">A</csymbol></apply>",
     "csymbol-unknown", R"(The csymbol "http://www.sbml.org/sbml/symbols/avogadro" is not one that SBML)"},
    {"2.1+", "kineticLaw",
     "<apply><times/><ci>S</ci>@<csymbol definitionURL=\"http://www.sbml.org/sbml/symbols/time\"/>"
     "</apply>",
     "csymbol-unknown", R"(A csymbol needs encoding="text")"},
    {"3.2", "kineticLaw",
     "<apply><csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/rateOf\">rateOf</csymbol>"
     "@<cn>1</cn></apply>",
     "rateof-target", "The operand of rateOf is a ci"},
    {"2.1+", "kineticLaw", "@<apply/>", "apply-operator", "An apply needs an operator or a function first"},
    // Function definitions and calls.
    {"2.1+", "kineticLaw", "@<lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda>", "lambda-misplaced",
     "A lambda stands only at the top of a function definition's math"},
    {"2.1+", "functionDefinition", "@<apply><plus/><cn>1</cn><cn>2</cn></apply>", "lambda-misplaced",
     "A function definition's math holds a lambda"},
    {"2.1 2.2", "functionDefinition",
     "@<semantics><lambda><bvar><ci>x</ci></bvar><ci>x</ci></lambda><annotation>x</annotation></semantics>",
     "lambda-misplaced", "A function definition's math holds a lambda"},
    {"2.1+", "functionDefinition",
     "<lambda><bvar><ci>x</ci></bvar><apply><plus/><ci>x</ci>@<ci>k</ci></apply></lambda>", "variable-undeclared",
     R"(Variable "k" in a function definition's body is none of its bvars)"},
    {"2.1+", "functionDefinition", "<lambda>@<bvar><cn>1</cn></bvar><cn>0</cn></lambda>", "bvar-invalid",
     "A bvar holds exactly one ci"},
    {"2.2+", "functionDefinition",
     "<lambda><bvar><ci>x</ci></bvar><apply><times/><ci>x</ci>@<csymbol encoding=\"text\" "
     "definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol></apply></lambda>",
     "function-body-symbol", R"(The csymbol "http://www.sbml.org/sbml/symbols/time" cannot appear)"},
    {"2.1+", "kineticLaw", "<apply>@<ci>f</ci><ci>S</ci><ci>k</ci></apply>", "function-arity",
     R"(Function "f" takes 1 arguments, not 2)"},
    {"2.1+", "kineticLaw", "<apply>@<ci>h</ci><ci>S</ci></apply>", "function-undefined",
     R"(Function "h" is no function definition of the model)"},
    {"2.1+", "functionDefinition", "<lambda><bvar><ci>x</ci></bvar><apply>@<ci>g</ci><ci>x</ci></apply></lambda>",
     "function-recursive", R"(Function "g" calls itself in its own body)"},
    // Names.
    {"2.1+", "kineticLaw", "<apply><times/><ci>kl</ci>@<ci>Q</ci></apply>", "variable-undeclared",
     R"(Variable "Q" is no species, compartment, parameter)"},
    {"2.1+", "kineticLaw", "<apply><times/><ci>kl</ci>@<ci>f</ci></apply>", "variable-undeclared",
     R"("f" names a function definition, which has no value outside a call)"},
    // A species reference's id is a value only in Level 3; the local parameter is not seen outside its law.
    {"3.1+", "assignmentRule", "<apply><times/>@<ci>kl</ci><ci>sr</ci></apply>", "variable-undeclared",
     R"(Variable "kl" is no species, compartment, parameter, reaction or species reference)"},
    {"2.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<ci>2x</ci></apply>", "ci-token",
     R"(Invalid identifier "2x" in ci: not an SBML SId)"},
    // Numbers and units.
    {"2.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn type=\"e-notation\">2e-5</cn></apply>", "number-invalid",
     R"(Invalid number "2e-5" in a cn of type "e-notation")"},
    {"2.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn type=\"complex-polar\">1<sep/>2</cn></apply>",
     "number-invalid", R"(Type "complex-polar" is not a number type of SBML)"},
    {"2.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn type=\"integer\">4294967296</cn></apply>", "number-invalid",
     "An integer of a cn does not fit 32 bits"},
    {"2.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn>1e999</cn></apply>", "cn-notation",
     R"(Number "1e999" has an exponent)", Severity::Warning},
    {"2.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn> 2e-5 </cn></apply>", "cn-notation",
     R"(Number "2e-5" has an exponent, which a real cn lacks)", Severity::Warning},
    {"3.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn sbml:units=\"mV\">1</cn></apply>", "units-undefined",
     R"(Units "mV" are no unit definition of the model nor a base unit)"},
    {"3.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn sbml:units=\"celsius\">1</cn></apply>", "units-undefined",
     R"(Units "celsius" are no unit definition)"},
    {"3.1+", "kineticLaw", "<apply><times/><ci>S</ci>@<cn sbml:units=\"per s\">1</cn></apply>", "units-invalid",
     R"(Units "per s" are no UnitSId)"},
    // Kinds of values: errors up to L3V1, warnings in L3V2.
    {"2.1 2.4 3.1", "trigger", "@<cn>1</cn>", "value-kind", R"(A number stands where "trigger" takes a boolean)"},
    {"3.2", "trigger", "@<cn>1</cn>", "value-kind", R"(A number stands where "trigger" takes a boolean)",
     Severity::Warning},
    {"2.1 3.1", "kineticLaw", "<apply><plus/><ci>S</ci>@<true/></apply>", "value-kind",
     R"(A boolean stands where "plus" takes a number)"},
    {"2.1 3.1", "kineticLaw", "<piecewise><piece><cn>1</cn>@<ci>S</ci></piece></piecewise>", "value-kind",
     R"(A number stands where "piece" takes a boolean)"},
    {"2.4", "kineticLaw", "<piecewise><piece><cn>1</cn><true/></piece><otherwise>@<false/></otherwise></piecewise>",
     "value-kind", "The values of a piecewise are not all of one kind"},
    {"3.1", "kineticLaw", "<piecewise><piece><cn>1</cn><true/></piece><otherwise>@<false/></otherwise></piecewise>",
     "value-kind", "The values of a piecewise are not all of one kind", Severity::Warning},
};

void PrintTo(const RuleCase& row, std::ostream* out) { *out << row.rule << " in " << row.where << ": " << row.body; }

std::string caseName(const ::testing::TestParamInfo<RuleCase>& info)
{
    std::string name = std::to_string(info.index) + "_" + info.param.rule + "_in_" + info.param.where;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class SbmlRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SbmlRules, TheMarkedElementBreaksTheRuleInEachVersionItHoldsFor)
{
    const RuleCase& row = GetParam();
    for (const std::string& version : kVersions) {
        if (!holds(row.versions, version))
            continue;
        Position marked;
        const std::string text = model(version, row.body, row.where, &marked);
        const std::vector<Finding> findings = check(text);
        ASSERT_EQ(findings.size(), 1U) << version << "\n" << describe(findings);
        const Finding& finding = findings[0];
        EXPECT_EQ(finding.rule, row.rule) << version;
        EXPECT_EQ(finding.message.rfind(row.message, 0), 0U) << version << ": " << finding.message;
        const std::string versionText = std::string(level3(version) ? "L3V" : "L2V") + version.substr(2);
        EXPECT_NE(finding.message.find("(SBML " + versionText + ", "), std::string::npos) << finding.message;
        EXPECT_EQ(finding.severity, row.severity) << version;
        EXPECT_EQ(finding.at, marked) << version;
        EXPECT_EQ(finding.profile, "sbml" + version);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, SbmlRules, ::testing::ValuesIn(kRuleCases), caseName);

TEST(SbmlProfile, KineticLawsLocalParametersShadowAndStayInside)
{
    // A local parameter spelled like a global one hides it; a stoichiometryMath of the same reaction does not see it.
    const std::string l2 =
        "<sbml xmlns=\"http://www.sbml.org/sbml/level2/version4\" level=\"2\" version=\"4\"><model>"
        "<listOfCompartments><compartment id=\"c\"/></listOfCompartments>"
        "<listOfSpecies><species id=\"S\" compartment=\"c\"/></listOfSpecies>"
        "<listOfReactions><reaction id=\"r\"><listOfReactants><speciesReference species=\"S\"><stoichiometryMath>"
        "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><ci>k</ci></math></stoichiometryMath></speciesReference>"
        "</listOfReactants><kineticLaw><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><times/><ci>k</ci>"
        "<ci>S</ci></apply></math><listOfParameters><parameter id=\"k\"/></listOfParameters></kineticLaw></reaction>"
        "</listOfReactions></model></sbml>";
    const std::vector<Finding> findings = check(l2);
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, "variable-undeclared");
    EXPECT_NE(findings[0].path.find("stoichiometryMath"), std::string::npos) << findings[0].path;
    // A name of a kinetic law waits for the law's end, when its math is over: its place is still the math's.
    std::string unknown = l2;
    unknown.replace(unknown.find("<ci>k</ci><ci>S</ci>"), 10, "<ci>q</ci>");
    const std::vector<Finding> held = check(unknown);
    ASSERT_EQ(held.size(), 2U) << describe(held);
    EXPECT_EQ(held[1].path, "/sbml[1]/model[1]/listOfReactions[1]/reaction[1]/kineticLaw[1]/math[1]/apply[1]/ci[1]");
    EXPECT_EQ(held[1].message.rfind("Variable \"q\"", 0), 0U) << held[1].message;
}

TEST(SbmlProfile, FunctionsCallOnlyEarlierOnesUpToL2V3AndNeverBackFromL2V5)
{
    const auto functions = [](const std::string& version, const std::string& second) {
        const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
        return "<sbml xmlns=\"" + namespaceOf(version) + "\"><model><listOfFunctionDefinitions>" +
               "<functionDefinition id=\"a\">" + math +
               "<lambda><bvar><ci>x</ci></bvar><apply><ci>b</ci><ci>x</ci></apply></lambda></math></functionDefinition>"
               "<functionDefinition id=\"b\">" +
               math + "<lambda><bvar><ci>x</ci></bvar>" + second +
               "</lambda></math></functionDefinition></listOfFunctionDefinitions></model></sbml>";
    };
    const std::string plain = "<ci>x</ci>";
    const std::string back = "<apply><ci>a</ci><ci>x</ci></apply>";
    const struct {
        const char* version;
        const std::string* second;
        const char* rules;
    } cases[] = {
        {"2.3", &plain, "function-undefined "},
        {"2.4", &plain, ""},
        {"3.2", &plain, ""},
        {"2.5", &back, "function-recursive function-recursive "},
        {"3.1", &back, "function-recursive function-recursive "},
    };
    for (const auto& row : cases) {
        std::string rules;
        for (const Finding& finding : check(functions(row.version, *row.second)))
            rules += finding.rule + " ";
        EXPECT_EQ(rules, row.rules) << row.version;
    }
}

TEST(SbmlProfile, MathOutsideTheModelsMathematicsIsSkippedOrMisplaced)
{
    const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><divide/><ci>Q</ci></apply>"
                             "</math>";
    const std::string skipped =
        "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version2/core\"><model><notes><p xmlns=\"urn:x\">" + math +
        "</p></notes><annotation>" + math +
        "</annotation><listOfConstraints><constraint><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><true/></math>"
        "<message><p xmlns=\"urn:x\">" +
        math + "</p></message></constraint></listOfConstraints></model></sbml>";
    EXPECT_TRUE(check(skipped).empty()) << describe(check(skipped));
    const std::string misplaced = "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version2/core\"><model>"
                                  "<listOfParameters><parameter id=\"p\">" +
                                  math + "</parameter></listOfParameters></model></sbml>";
    const std::vector<Finding> findings = check(misplaced);
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, "math-misplaced");
    EXPECT_EQ(findings[0].message, R"(Element "math" cannot be a child of "parameter" (SBML L3V2, 10201))");
}

TEST(SbmlProfile, ARequiredPackagesMathematicsIsAWarningNotAnError)
{
    const std::string text =
        "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
        "xmlns:distrib=\"http://www.sbml.org/sbml/level3/version1/distrib/version1\" distrib:required=\"true\">"
        "<model><listOfParameters><parameter id=\"p\"/></listOfParameters><listOfRules><assignmentRule variable=\"p\">"
        "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><csymbol encoding=\"text\" "
        "definitionURL=\"http://www.sbml.org/sbml/symbols/distrib/normal\">normal</csymbol><cn>0</cn><cn>1</cn>"
        "</apply></math></assignmentRule></listOfRules></model></sbml>";
    const std::vector<Finding> findings = check(text);
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, "package-math-unchecked");
    EXPECT_EQ(findings[0].severity, Severity::Warning);
}

TEST(SbmlProfile, WhichDocumentsGetTheProfile)
{
    const std::string bare = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><divide/><ci>Q</ci></apply>"
                             "</math>";
    // A bare formula: core under auto (no eq, nothing to say), an L3V2 formula without its model under sbml.
    EXPECT_TRUE(check(bare).empty());
    std::vector<Finding> findings = check(bare, Profile::Sbml);
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, "operator-arity");
    EXPECT_EQ(findings[0].profile, "sbml");
    EXPECT_NE(findings[0].message.find("(SBML L3V2, 10218)"), std::string::npos);
    // A CellML model is not SBML's; an SBML model under the cellml profile is not CellML's.
    findings = check("<model xmlns=\"http://www.cellml.org/cellml/2.0#\"/>", Profile::Sbml);
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].rule, "not-sbml-model");
    findings = check(model("3.2", "<ci>S</ci>"), Profile::Cellml);
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].rule, "not-cellml-model");
    // Level 1 and unknown namespaces are not SBML Level 2 or 3: core rules under auto.
    EXPECT_TRUE(check("<sbml xmlns=\"http://www.sbml.org/sbml/level1\"><model/></sbml>").empty());
}

const std::string kCorpus = TARNWICK_CORPUS_DIR;

TEST(SbmlCorpus, TheBareFormulasAreValidSbmlMathematics)
{
    const std::string folder = kCorpus + "/sbml-mathml-tests/tests";
    std::error_code error;
    std::size_t files = 0;
    FileChecker checker;
    checker.setProfile(Profile::Sbml);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        ++files;
        const std::vector<Finding> findings = checker.check(entry.path().string(), entry.path().string());
        EXPECT_TRUE(findings.empty()) << entry.path().filename() << "\n" << describe(findings);
    }
    if (files == 0)
        GTEST_SKIP() << "no corpus at " << kCorpus;
    EXPECT_EQ(files, 20U);
}

} // namespace
