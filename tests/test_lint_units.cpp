// The units check of the CellML profiles: a table of operators, each row a tiny model with the finding it must
// give and its message; definitions, variables and connections; the validators' test documents and a golden of
// the findings on a few published models.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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

// Calling the function from the initialiser of a namespace-scope constant makes it run during
// static initialisation, before main starts any test; nothing here reads the stored value.
const bool gRegistered = tarnwick::testing::registerXercesSession();

// The build must define TARNWICK_CORPUS_DIR as a string literal. The corpus tests append "/" and a
// relative path to it, and skip themselves when the directory they probe is not there.
const std::string kCorpus = TARNWICK_CORPUS_DIR;

// The units findings of a document, one line each: "line:column [rule] message".
std::vector<Finding> unitsFindings(const std::string& text, const std::string& name = "model.cellml")
{
    // Each call builds its own checker, so units defined by one test document cannot reach the
    // next.
    FileChecker checker;
    // Callers never say which CellML version they pass. With Auto the same helper serves the 1.0,
    // 1.1 and 2.0 documents, whose only statement of version is their namespace.
    checker.setProfile(Profile::Auto);
    std::vector<Finding> findings = checker.checkMemory(text.data(), text.size(), name, name);
    // Findings of all other rules are dropped, so the tests can demand an exact list although
    // their tiny models may break rules that have nothing to do with units. The order the checker
    // gave is kept, and the expected texts depend on it.
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [](const Finding& f) {
                                      // rfind with start position 0 can only match at the very
                                      // beginning, so it works as a prefix test: "units-scale"
                                      // gives 0, a rule without the prefix gives npos. A finding
                                      // is removed only when both prefixes fail to match.
                                      return f.rule.rfind("units-", 0) != 0 && f.rule.rfind("connection-", 0) != 0;
                                  }),
                   findings.end());
    return findings;
}

// Joins position, rule and message into one text, so that a failed comparison shows every finding
// in full. Each line ends in a newline and an empty list gives "", which is what rows that expect
// no finding compare against.
std::string describe(const std::vector<Finding>& findings)
{
    std::string out;
    for (const Finding& f : findings)
        out += std::to_string(f.at.line) + ":" + std::to_string(f.at.column) + " [" + f.rule + "] " + f.message + "\n";
    return out;
}

std::string cellmlNamespace(const std::string& version) { return "http://www.cellml.org/cellml/" + version + "#"; }

// A model of `version` whose component c holds `body` in its math; '@' marks where the finding must point.
std::string model(const std::string& version, std::string body, Position* marked = nullptr)
{
    // The same namespace is bound twice in the head, as the default for the elements and to the
    // cellml prefix, because the cn elements in the bodies carry their units as cellml:units.
    const std::string ns = cellmlNamespace(version);
    // The fixed part in front of every body: units and variables the rows can refer to without
    // declaring them. n has an initial_value so that it can serve as a constant exponent. T is
    // left out for 2.0, where celsius is no longer a built-in unit. The trailing newline puts the
    // body at the start of its own line.
    const std::string head =
        "<model name=\"m\" xmlns=\"" + ns + "\" xmlns:cellml=\"" + ns +
        "\">\n"
        "<units name=\"millivolt\"><unit prefix=\"milli\" units=\"volt\"/></units>\n"
        "<units name=\"ms\"><unit prefix=\"milli\" units=\"second\"/></units>\n"
        "<units name=\"volt_per_s\"><unit units=\"volt\"/><unit units=\"second\" exponent=\"-1\"/></units>\n"
        "<units name=\"mM\"><unit prefix=\"milli\" units=\"mole\"/><unit units=\"litre\" exponent=\"-1\"/></units>\n"
        "<units name=\"uM\"><unit prefix=\"micro\" units=\"mole\"/><unit units=\"litre\" exponent=\"-1\"/></units>\n"
        "<units name=\"m2\"><unit units=\"metre\" exponent=\"2\"/></units>\n"
        "<component name=\"c\">\n"
        "<variable name=\"V\" units=\"millivolt\"/><variable name=\"Vv\" units=\"volt\"/>"
        "<variable name=\"t\" units=\"ms\"/><variable name=\"x\" units=\"dimensionless\"/>"
        "<variable name=\"n\" units=\"dimensionless\" initial_value=\"2\"/><variable name=\"L\" units=\"metre\"/>"
        "<variable name=\"area\" units=\"m2\"/><variable name=\"Cao\" units=\"mM\"/>"
        "<variable name=\"Cai\" units=\"uM\"/>" +
        std::string(version == "2.0" ? "" : "<variable name=\"T\" units=\"celsius\"/>") +
        "\n<math xmlns=\"http://www.w3.org/1998/Math/MathML\">\n";
    // Only the first '@' is treated as the mark. A body without one leaves *marked as the caller
    // initialised it, which suits the rows that expect no finding.
    const std::size_t mark = body.find('@');
    if (mark != std::string::npos) {
        // The mark has to go before the position is computed and the text returned: it is not part
        // of the model, and once it is erased the same offset belongs to the character that
        // followed it, the '<' of the marked element.
        body.erase(mark, 1);
        // The offset counts bytes of the narrow text but indexes the UTF-16 text. The two agree
        // because head and bodies are plain ASCII. For a body that starts with '@', mark is 0 and
        // the offset is head.size(), the first character of the body.
        if (marked != nullptr)
            *marked = positionOf(fromUtf8(head + body), head.size() + mark);
    }
    return head + body + "\n</math>\n</component>\n</model>\n";
}

// One row of the table. The members are bare pointers to string literals, so rows can be copied
// freely and nothing has to be released.
struct OperatorCase {
    // Also becomes the suffix of the generated test's name, so it must be unique within the table
    // and consist of letters, digits and underscores.
    const char* name;
    const char* version;
    const char* body; // '@' marks the element of the finding
    // Tested for null before anything else is compared; a row with a null rule never has its
    // message read.
    const char* rule; // nullptr: no finding
    const char* message;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// OperatorCase. Without it a failing row would be printed as the raw bytes of its pointers.
void PrintTo(const OperatorCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; it only ties the test body below to the rows given to
// INSTANTIATE_TEST_SUITE_P.
class UnitsOperators : public ::testing::TestWithParam<OperatorCase> {};

// Wraps the row's body into a full model, runs the check and demands either silence or exactly one
// finding that agrees in rule, message, severity and place. A second finding fails the row, which
// is how the table proves that one fault is not reported again by the operators around it.
TEST_P(UnitsOperators, GiveTheirFindingWithItsMessage)
{
    const OperatorCase& c = GetParam();
    // Filled in by model() from the '@' of the body, so a row that names a rule must also carry a
    // mark.
    Position at;
    const std::vector<Finding> findings = unitsFindings(model(c.version, c.body, &at));
    if (c.rule == nullptr) {
        // Compares the described text and not just the count, so that a failure prints the
        // unwanted findings.
        EXPECT_EQ(describe(findings), "");
        return;
    }
    // ASSERT and not EXPECT, because the lines below index findings[0], which must not be reached
    // with an empty vector.
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, c.rule);
    EXPECT_EQ(findings[0].message, c.message);
    // Holds for the whole table: mismatches inside math are warnings in 1.x and 2.0 alike, whether
    // of dimension or of scale.
    EXPECT_EQ(findings[0].severity, Severity::Warning);
    EXPECT_EQ(findings[0].at.line, at.line);
    EXPECT_EQ(findings[0].at.column, at.column);
}

// How the messages write millivolt: the name, then the base units of volt, then the scale left by
// the milli prefix. It is a macro because the rows build their messages by joining adjacent string
// literals, which a constant could not do.
#define MV "millivolt (m^2.kg.s^-3.A^-1 x 1e-3)"
// Only the start tag of a dimensionless number; each use must add the digits and the closing cn
// tag.
#define DL "<cn cellml:units=\"dimensionless\">"

// The stated factor is the first operand's scale over the second's: volt against millivolt gives 1
// / 1e-3 = 1e3, millivolt against volt 1e-3. Cao/Cai is mM over uM, 1e-3 / 1e-6 = 1e3, so ln sees
// a ratio whose scale is not 1. With n = 2, L^n is m^2 and matches area; area^(1/2) is m and
// matches L. diff of V by t is 1e-3 volt over 1e-3 second, exactly volt_per_s. The lambda at the
// end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitsOperators,
    ::testing::Values(
        // One fault, one finding: the eq above the plus is not reported again.
        OperatorCase{
            "plus_dimension", "1.0",
            "<apply><eq/><ci>V</ci>@<apply><plus/><ci>V</ci><cn cellml:units=\"ampere\">1</cn></apply></apply>",
            "units-inconsistent", "plus: " MV " [ci V] vs ampere (A) [cn 1]"},
        OperatorCase{"minus_unary_keeps_units", "1.0",
                     "<apply><eq/><ci>V</ci><apply><minus/><ci>V</ci></apply></apply>", nullptr, ""},
        OperatorCase{"eq_scale", "2.0", "@<apply><eq/><ci>Vv</ci><cn cellml:units=\"millivolt\">1000</cn></apply>",
                     "units-scale",
                     "eq: volt (m^2.kg.s^-3.A^-1) [ci Vv] vs " MV " [cn 1000], which differ by a factor 1e3"},
        OperatorCase{"hand_made_factor", "1.0",
                     "@<apply><eq/><ci>V</ci><apply><times/><ci>Vv</ci>" DL "1000</cn></apply></apply>", "units-scale",
                     "eq: " MV " [ci V] vs times (m^2.kg.s^-3.A^-1), which differ by a factor 1e-3; the "
                     "dimensionless 1000 looks like a hand-made conversion factor that should carry units"},
        OperatorCase{"relation", "1.1",
                     "<apply><eq/><ci>x</ci><piecewise><piece>" DL "1</cn>@<apply><gt/><ci>V</ci><ci>t</ci></apply>"
                     "</piece><otherwise>" DL "2</cn></otherwise></piecewise></apply>",
                     "units-inconsistent", "gt: " MV " [ci V] vs ms (s x 1e-3) [ci t]"},
        OperatorCase{"exp_argument", "1.0", "<apply><eq/><ci>x</ci>@<apply><exp/><ci>V</ci></apply></apply>",
                     "units-inconsistent", "exp: the argument must be dimensionless, but is " MV " [ci V]"},
        OperatorCase{"sin_argument", "2.0", "<apply><eq/><ci>x</ci>@<apply><sin/><ci>t</ci></apply></apply>",
                     "units-inconsistent", "sin: the argument must be dimensionless, but is ms (s x 1e-3) [ci t]"},
        OperatorCase{"ln_of_a_scaled_ratio", "1.0",
                     "<apply><eq/><ci>x</ci>@<apply><ln/><apply><divide/><ci>Cao</ci><ci>Cai</ci></apply></apply>"
                     "</apply>",
                     "units-scale", "ln: the argument must be dimensionless with scale 1, but is divide (1 x 1e3)"},
        OperatorCase{"log_base", "1.0",
                     "<apply><eq/><ci>x</ci>@<apply><log/><logbase><ci>t</ci></logbase><ci>x</ci></apply></apply>",
                     "units-inconsistent", "log: the logbase must be dimensionless, but is ms (s x 1e-3) [ci t]"},
        OperatorCase{"power_exponent", "1.0",
                     "<apply><eq/><ci>x</ci>@<apply><power/><ci>x</ci><ci>t</ci></apply></apply>", "units-inconsistent",
                     "power: the exponent must be dimensionless, but is ms (s x 1e-3) [ci t]"},
        OperatorCase{"power_by_a_constant_parameter", "1.0",
                     "<apply><eq/><ci>area</ci><apply><power/><ci>L</ci><ci>n</ci></apply></apply>", nullptr, ""},
        OperatorCase{"power_by_arithmetic_on_literals", "2.0",
                     "<apply><eq/><ci>L</ci><apply><power/><ci>area</ci><apply><divide/>" DL "1</cn>" DL
                     "2</cn></apply></apply></apply>",
                     nullptr, ""},
        OperatorCase{"power_fraction_left_over", "1.0",
                     "@<apply><eq/><ci>L</ci><apply><power/><ci>L</ci>" DL "0.5</cn></apply></apply>",
                     "units-inconsistent", "eq: metre (m) [ci L] vs power (m^0.5)"},
        OperatorCase{"root_default_degree", "1.0", "<apply><eq/><ci>L</ci><apply><root/><ci>area</ci></apply></apply>",
                     nullptr, ""},
        OperatorCase{"root_degree", "1.0",
                     "<apply><eq/><ci>L</ci>@<apply><root/><degree><ci>t</ci></degree><ci>area</ci></apply></apply>",
                     "units-inconsistent", "root: the degree must be dimensionless, but is ms (s x 1e-3) [ci t]"},
        OperatorCase{"diff_in_its_own_units", "1.0",
                     "<apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><ci>V</ci></apply>"
                     "<cn cellml:units=\"volt_per_s\">1</cn></apply>",
                     nullptr, ""},
        OperatorCase{"rate_declared_dimensionless", "1.0",
                     "@<apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><ci>V</ci></apply>" DL "1</cn></apply>",
                     "units-inconsistent", "eq: diff (m^2.kg.s^-4.A^-1) vs dimensionless (1) [cn 1]"},
        OperatorCase{"zero_fits_any_units", "1.0",
                     "<apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><ci>V</ci></apply>" DL "0</cn></apply>", nullptr,
                     ""},
        OperatorCase{"infinity_fits_any_units", "1.0",
                     "<apply><eq/><ci>x</ci><piecewise><piece>" DL "1</cn><apply><lt/><ci>V</ci><infinity/></apply>"
                     "</piece><otherwise>" DL "2</cn></otherwise></piecewise></apply>",
                     nullptr, ""},
        OperatorCase{"piecewise_values_in_scale", "1.0",
                     "<apply><eq/><ci>V</ci>@<piecewise><piece><cn cellml:units=\"millivolt\">1</cn><apply><lt/>"
                     "<ci>t</ci><cn cellml:units=\"ms\">1</cn></apply></piece><otherwise><cn cellml:units=\"volt\">1"
                     "</cn></otherwise></piecewise></apply>",
                     "units-scale",
                     "piecewise: " MV " [cn 1] vs volt (m^2.kg.s^-3.A^-1) [cn 1], which differ by a factor 1e-3"},
        OperatorCase{"rem_gives_its_first_operands_units", "2.0",
                     "<apply><eq/><ci>x</ci><piecewise><piece>" DL "1</cn><apply><lt/><apply><rem/><ci>t</ci>"
                     "<cn cellml:units=\"ms\">1000</cn></apply><cn cellml:units=\"ms\">5</cn></apply></piece>"
                     "<otherwise>" DL "0</cn></otherwise></piecewise></apply>",
                     nullptr, ""},
        OperatorCase{"celsius_against_kelvin", "1.0",
                     "@<apply><eq/><ci>T</ci><cn cellml:units=\"kelvin\">300</cn></apply>", "units-scale",
                     "eq: celsius (K + 273.15) [ci T] vs kelvin (K) [cn 300], which differ in offset"}),
    [](const ::testing::TestParamInfo<OperatorCase>& info) { return std::string(info.param.name); });

// An editor's hover: each ci, cn, apply and piecewise with known units, from its start tag to just past its end
// tag, in document order; nothing once recording is off again.
TEST(UnitsHover, RecordsEachExpressionsUnitsAndPlace)
{
    // The second ci is written with blanks around V on purpose: its text differs from the first,
    // so a search can tell the two apart, and the check must still resolve the padded name.
    const std::string text = model("1.0", "<apply><eq/><ci>V</ci><apply><abs/><ci> V </ci></apply></apply>");
    const std::u16string wide = fromUtf8(text);
    // Finds the first occurrence of part at or after from and returns the positions of its first
    // character and of the one just past it. The part must occur in the text, since the search
    // result is used unchecked.
    const auto place = [&](const std::string& part, std::size_t from) {
        const std::size_t at = text.find(part, from);
        return std::make_pair(positionOf(wide, at), positionOf(wide, at + part.size()));
    };
    const std::size_t eq = text.find("<apply><eq/>");
    const auto ci = place("<ci>V</ci>", eq);
    const auto abs = place("<apply><abs/><ci> V </ci></apply>", eq);
    const auto inner = place("<ci> V </ci>", eq);
    // One checker does both runs below, so that the second can show the first run's records are
    // gone.
    FileChecker checker;
    checker.setProfile(Profile::Auto);
    checker.setRecordUnits(true);
    // The returned findings are ignored; the run matters for what it leaves behind in
    // expressionUnits().
    checker.checkMemory(text.data(), text.size(), "m.cellml", "m.cellml");
    const auto& recorded = checker.expressionUnits();
    const std::string millivolt = "millivolt (m^2.kg.s^-3.A^-1 x 1e-3)";
    // Must stop the test on a mismatch, as the loop below indexes three entries.
    ASSERT_EQ(recorded.size(), 3U); // the eq is a relation, with no units of its own
    // The order is that of the start tags: the apply of abs comes before the ci nested in it,
    // although the units of the apply can only be known once its operand's are.
    const std::pair<Position, Position> expected[] = {ci, abs, inner};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorded[i].at, expected[i].first) << i;
        EXPECT_EQ(recorded[i].end, expected[i].second) << i;
        // The apply has the same units as its operand because abs leaves them unchanged.
        EXPECT_EQ(recorded[i].units, millivolt) << i;
    }
    checker.setRecordUnits(false);
    // The same text is checked again, so the three expressions are still there to be recorded; an
    // empty list can only come from the switch being off.
    checker.checkMemory(text.data(), text.size(), "m.cellml", "m.cellml");
    EXPECT_TRUE(checker.expressionUnits().empty());
}

// Definitions that cannot be used are errors where they are written; units using them stay silent.
TEST(UnitsDefinitions, AreReportedAtTheUnitsOrUnitElement)
{
    const std::string ns = cellmlNamespace("1.0");
    // Every definition starts a new line, so the line numbers expected below tell them apart. The
    // unit of dm sits indented on a line of its own, which shows that its finding points at the
    // unit (6:3) and not at the units element around it (5:1).
    const std::string text = "<model name=\"m\" xmlns=\"" + ns +
                             "\">\n"
                             "<units name=\"a\"><unit units=\"b\"/></units>\n"
                             "<units name=\"b\"><unit units=\"a\"/></units>\n"
                             "<units name=\"uses_a\"><unit units=\"a\"/></units>\n"
                             "<units name=\"dm\">\n  <unit prefix=\"deca\" units=\"metre\"/></units>\n"
                             "<units name=\"furlong\"><unit units=\"chain\"/></units>\n"
                             "<units name=\"later\"><unit units=\"defined_below\"/></units>\n"
                             "<component name=\"c\"><variable name=\"x\" units=\"rod\"/></component>\n"
                             "<units name=\"defined_below\"><unit units=\"second\"/></units>\n"
                             "</model>\n";
    const std::vector<Finding> findings = unitsFindings(text);
    EXPECT_EQ(describe(findings),
              "2:1 [units-definition] Units \"a\" are defined in a cycle: \"a\" -> \"b\" -> \"a\"\n"
              "3:1 [units-definition] Units \"b\" are defined in a cycle: \"a\" -> \"b\" -> \"a\"\n"
              "6:3 [units-definition] Prefix \"deca\" is neither an integer nor a prefix of CellML 1.x\n"
              "7:23 [units-definition] Units \"chain\" are not built in nor defined\n"
              "9:21 [units-undefined] Variable \"x\": Units \"rod\" are not built in, nor defined in the model or "
              "in component \"c\"\n");
    // Reported when the model ends, with the paths and the file of where they were written.
    std::vector<std::string> paths;
    for (const Finding& finding : findings) {
        paths.push_back(finding.path);
        EXPECT_EQ(finding.file, "model.cellml");
    }
    // Path indexes start at 1 and count siblings of the same element name: dm is units[4] because
    // a, b and uses_a come before it, while the component is component[1] however many units
    // precede it.
    EXPECT_EQ(paths, (std::vector<std::string>{"/model[1]/units[1]", "/model[1]/units[2]", "/model[1]/units[4]/unit[1]",
                                               "/model[1]/units[5]/unit[1]", "/model[1]/component[1]/variable[1]"}));
}

// A name stands for what the definitions read so far make of it: a definition read later counts from then on,
// here one that takes a built-in name and so leaves it unusable.
TEST(UnitsDefinitions, CountFromWhereTheyAreRead)
{
    const std::string ns = cellmlNamespace("1.0");
    // Builds a component on a single line that equates a volt with a second. Placed before and
    // after the redefinition of volt, it differs only in its name, so any difference in findings
    // comes from where it stands.
    const auto component = [](const std::string& name) {
        return "<component name=\"" + name +
               "\"><variable name=\"x\" units=\"volt\"/><variable name=\"y\" units=\"second\"/>"
               "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><eq/><ci>x</ci><ci>y</ci></apply></math>"
               "</component>\n";
    };
    const std::string text = "<model name=\"m\" xmlns=\"" + ns + "\">\n" + component("before") +
                             "<units name=\"volt\"><unit units=\"second\"/></units>\n" + component("after") +
                             "</model>\n";
    EXPECT_EQ(describe(unitsFindings(text)),
              "2:143 [units-inconsistent] eq: volt (m^2.kg.s^-3.A^-1) [ci x] vs second (s) [ci y]\n"
              "3:1 [units-definition] Units \"volt\" have the name of built-in units\n");
}

// Connected variables: a different dimension is an error in 2.0 and a warning in 1.x; another scale is info;
// a factor of exactly 1 is nothing.
TEST(UnitsConnections, CompareTheTwoVariablesUnits)
{
    for (const std::string version : {"1.0", "2.0"}) {
        const std::string ns = cellmlNamespace(version);
        const bool is20 = version == "2.0";
        // 1.x gives the public interface a direction, so a's variables send and b's receive; 2.0
        // has no direction, and both sides simply say public.
        const std::string in = is20 ? "interface=\"public\"" : "public_interface=\"in\"";
        const std::string out = is20 ? "interface=\"public\"" : "public_interface=\"out\"";
        std::string text = "<model name=\"m\" xmlns=\"" + ns + "\">\n";
        text += "<units name=\"millivolt\"><unit prefix=\"milli\" units=\"volt\"/></units>\n"
                "<units name=\"wooster\"><unit units=\"volt\"/><unit units=\"dimensionless\" exponent=\"12\"/>"
                "</units>\n";
        // Connected from a to b: volt to millivolt, ampere to millivolt, volt to volt times dimensionless^12.
        for (const auto& [component, variables] :
             {std::pair<std::string, std::vector<std::pair<std::string, std::string>>>{
                  "a", {{"v", "volt"}, {"i", "ampere"}}},
              {"b", {{"v", "millivolt"}, {"w", "wooster"}}}}) {
            text += "<component name=\"";
            text += component;
            text += "\">";
            for (const auto& [name, units] : variables) {
                text += "<variable name=\"";
                text += name;
                text += "\" units=\"";
                text += units;
                text += "\" ";
                // Component a is the source of all three connections, so its variables take the
                // outgoing form and b's the incoming one.
                text += component == "a" ? out : in;
                text += "/>";
            }
            text += "</component>\n";
        }
        text += is20 ? "<connection component_1=\"a\" component_2=\"b\">\n"
                     : "<connection><map_components component_1=\"a\" component_2=\"b\"/>\n";
        text += "<map_variables variable_1=\"v\" variable_2=\"v\"/>\n"
                "<map_variables variable_1=\"i\" variable_2=\"v\"/>\n"
                "<map_variables variable_1=\"v\" variable_2=\"w\"/>\n"
                "</connection>\n</model>\n";
        const std::vector<Finding> findings = unitsFindings(text);
        // The expected text is the same in both rounds of the loop, so only this trace tells which
        // version failed.
        SCOPED_TRACE(version);
        EXPECT_EQ(describe(findings),
                  "7:1 [connection-scale] Connected variables differ in scale, which the simulation must convert: "
                  "a/v in volt (m^2.kg.s^-3.A^-1) vs b/v in millivolt (m^2.kg.s^-3.A^-1 x 1e-3)\n"
                  "8:1 [connection-units] Connected variables differ in dimension: a/i in ampere (A) vs b/v in "
                  "millivolt (m^2.kg.s^-3.A^-1 x 1e-3)\n");
        // Guards the two index accesses below; a mismatch ends the whole test, including a round
        // still to come.
        ASSERT_EQ(findings.size(), 2U);
        EXPECT_EQ(findings[0].severity, Severity::Info);
        // Severity is the one thing that depends on the version here; describe() leaves it out, so
        // it needs its own comparison.
        EXPECT_EQ(findings[1].severity, is20 ? Severity::Error : Severity::Warning);
    }
}

// A 2.0 reset's test_value and reset_value against the variables the reset names: in scale, in dimension, agreeing.
TEST(UnitsResets, CompareTheirExpressionWithTheVariable)
{
    const std::string ns = cellmlNamespace("2.0");
    const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
    // test_value is held against test_variable and reset_value against variable. In the first
    // reset the test value is in ampere like q, but the reset value is in volt where V is in
    // millivolt. In the second, volt times ampere cancels the A^-1 of volt and leaves m^2.kg.s^-3
    // against ampere, while the reset value is V itself and agrees.
    const std::string text =
        "<model name=\"m\" xmlns=\"" + ns + "\" xmlns:cellml=\"" + ns +
        "\">\n"
        "<units name=\"millivolt\"><unit prefix=\"milli\" units=\"volt\"/></units>\n"
        "<component name=\"c\"><variable name=\"V\" units=\"millivolt\"/><variable name=\"q\" units=\"ampere\"/>\n"
        "<reset variable=\"V\" test_variable=\"q\" order=\"1\">\n"
        "<test_value>" +
        math +
        "<cn cellml:units=\"ampere\">1</cn></math></test_value>\n"
        "<reset_value>" +
        math +
        "<cn cellml:units=\"volt\">2</cn></math></reset_value>\n"
        "</reset>\n"
        "<reset variable=\"V\" test_variable=\"q\" order=\"2\">\n"
        "<test_value>" +
        math +
        "<apply><times/><cn cellml:units=\"volt\">1</cn><ci>q</ci></apply></math></test_value>\n"
        "<reset_value>" +
        math +
        "<ci>V</ci></math></reset_value>\n"
        "</reset></component>\n</model>\n";
    // Each reset gives one finding, placed at the expression inside the math and not at the reset.
    // The variable's units come first, so the factor is millivolt over volt, 1e-3.
    EXPECT_EQ(describe(unitsFindings(text)),
              "6:63 [units-scale] reset_value: millivolt (m^2.kg.s^-3.A^-1 x 1e-3) [variable V] vs volt "
              "(m^2.kg.s^-3.A^-1) [cn 2], which differ by a factor 1e-3\n"
              "9:62 [units-inconsistent] test_value: ampere (A) [variable q] vs times (m^2.kg.s^-3)\n");
}

// Reads in binary so that line endings stay as stored and positions and golden comparisons do not
// depend on the platform. A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The validators' units documents: consistent ones give nothing but the three the facts name, inconsistent ones
// one finding each; convertible connections are info, inconvertible a 1.x warning; deca and empty units errors.
TEST(UnitsCorpus, ValidatorDocumentsGiveTheExpectedFinding)
{
    const std::string root = kCorpus + "/cellml-validation/models_1_0/";
    // The corpus is optional: a checkout without it skips the test and does not fail it.
    if (!std::filesystem::exists(root))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    // Maps a folder to the rules its documents may give, separated by blanks. Where two are
    // listed, either is accepted, but still just one finding per document.
    const std::map<std::string, std::string> expectedPerFolder = {
        {"unit_checking_inconsistent", "units-inconsistent units-scale"},
        {"unit_conversion_convertible", "connection-scale"},
        {"unit_conversion_inconvertible", "connection-units"},
        {"unit_deca", "units-definition"},
        {"units_empty", "units-definition"},
    };
    // The values are built like the ones collected below, each rule followed by a blank, hence the
    // trailing blank; a document with two findings lists the rule twice.
    const std::map<std::string, std::string> consistentExceptions = {
        {"C.3.3.unit_checking_power_fraction.cellml", "units-inconsistent "},
        {"C.3.3.unit_checking_power_half.cellml", "units-inconsistent "},
        {"5.2.7.unit_checking_piecewise_2.cellml", "units-scale units-scale "},
    };
    std::map<std::string, std::string> consistent;
    for (const auto& [folder, allowed] : expectedPerFolder) {
        for (const auto& entry : std::filesystem::directory_iterator(root + folder)) {
            const std::vector<Finding> findings = unitsFindings(readFile(entry.path()), entry.path().string());
            // Names the document and its findings in any failure of this round, as the bare count
            // would not tell which file is at fault.
            SCOPED_TRACE(entry.path().string() + "\n" + describe(findings));
            ASSERT_EQ(findings.size(), 1U);
            // A plain substring search in the blank-separated list, enough because the rule names
            // looked for appear there whole.
            EXPECT_NE(allowed.find(findings[0].rule), std::string::npos);
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(root + "unit_checking_consistent")) {
        // The map gains an entry only when a finding exists, so documents without findings leave
        // no trace and need not be listed as exceptions.
        for (const Finding& finding : unitsFindings(readFile(entry.path()), entry.path().string()))
            consistent[entry.path().filename().string()] += finding.rule + " ";
    }
    // Comparing the whole maps works both ways: a new finding in a consistent document fails, and
    // so does an exception that no longer occurs.
    EXPECT_EQ(consistent, consistentExceptions);
}

// A golden of every units finding on a few published models: a rate declared dimensionless, a hand-made
// conversion factor, misdefined units. Written anew with TARNWICK_UPDATE_GOLDEN=1.
TEST(UnitsCorpus, PublishedModelsMatchTheirGolden)
{
    // The order here is the order of the golden's lines, so moving an entry changes the expected
    // file.
    const std::vector<std::string> models = {
        "cellml-validation-2019/cellml-files/cellml_1_0/clancy_rudy_2001.cellml",
        "cellml-validation-2019/cellml-files/cellml_1_0/niederer_smith_2007.cellml",
        "cellml-validation-2019/cellml-files/cellml_1_0/puglisi_bers_2001.cellml",
        "voltage-clamp-model/cellml/ideal-ikr.cellml",
    };
    // The first model stands for the whole corpus: if it is present, the test runs for all four.
    if (!std::filesystem::exists(kCorpus + "/" + models[0]))
        GTEST_SKIP() << "no corpus at " << kCorpus;
    std::string got;
    for (const std::string& name : models) {
        std::string path = kCorpus;
        path += "/";
        path += name;
        // The finding is labelled with the name relative to the corpus, so the golden does not
        // depend on where the corpus lies on a machine.
        for (const Finding& f : unitsFindings(readFile(path), name)) {
            got += name;
            got += ":" + std::to_string(f.at.line) + ":" + std::to_string(f.at.column);
            got += " [" + f.rule + "] ";
            got += f.message + "\n";
        }
    }
    const std::string golden = std::string(TARNWICK_UNITS_GOLDEN);
    // Only the presence of the variable counts, not its value: setting it to 0 also rewrites the
    // golden. This run then returns without comparing, so it takes a second run without the
    // variable to check the result.
    if (std::getenv("TARNWICK_UPDATE_GOLDEN") != nullptr) {
        // Written in binary to match the binary read, so newlines compare equal on every platform.
        // The unnamed stream is closed at the end of the statement, which flushes the file.
        std::ofstream(golden, std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(got, readFile(golden));
}

} // namespace
