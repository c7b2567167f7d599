// CellML's rules in the lint engine: per version, small models that keep or break each rule, with the
// rule, message and place of the finding; where names resolve; and the CellML test documents and
// published models of the corpus as the users' judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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

// The initialiser calls the registration for its side effect during static initialisation, before
// this file's tests run. Nothing here reads the value.
const bool gRegistered = tarnwick::testing::registerXercesSession();

// Each call builds its own FileChecker, so a profile set for one text cannot carry over to the
// next. Under Auto the checker picks the profile from the text itself, which the test of profiles
// below relies on.
std::vector<Finding> check(const std::string& text, Profile profile = Profile::Auto)
{
    FileChecker checker;
    checker.setProfile(profile);
    return checker.checkMemory(text.data(), text.size(), "model.cellml", "model.cellml");
}

// The findings of the rules of form alone: these fixtures hold numbers of any units, which the units check's own
// cases below judge.
std::vector<Finding> checkForm(const std::string& text)
{
    // The text is checked in full first and the findings are filtered afterwards, so a fixture
    // goes through the same path as in check.
    std::vector<Finding> findings = check(text);
    // The erase-remove pair keeps the order of the remaining findings, so the tests may compare
    // them by index or as printed text.
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [](const Finding& f) {
                                      // rfind with position 0 can match only at the start, so it
                                      // tests for a prefix. Rules that begin with "units-" are
                                      // dropped, except units-undefined and units-missing, which
                                      // concern the name or presence of units; a rule such as
                                      // variable-undeclared has another prefix and stays.
                                      return f.rule.rfind("units-", 0) == 0 && f.rule != "units-undefined" &&
                                             f.rule != "units-missing";
                                  }),
                   findings.end());
    return findings;
}

// Gives one line per finding, such as 7:62 [rule] message (cellml1.1), in the order of the list.
// No findings give an empty string, so comparing the result with "" asserts that there are none,
// warnings included. The severity is not printed, so a test that cares about it must read the
// field.
std::string describe(const std::vector<Finding>& findings)
{
    std::string out;
    for (const Finding& f : findings)
        out += std::to_string(f.at.line) + ":" + std::to_string(f.at.column) + " [" + f.rule + "] " + f.message + " (" +
               f.profile + ")\n";
    return out;
}

// For versions other than "1.0" the pointer leads into the caller's string, so it is valid only
// while that string lives and stays unchanged. The model function uses it up within one
// expression.
const char* namespaceOf(const std::string& version) { return version == "1.0" ? "1.0" : version.c_str(); }

// A model of `version` with model units per_ms and a component c of variables x, y and t, whose math holds
// `body`. A '@' in the body marks the element a finding must point at; it is taken out.
std::string model(const std::string& version, std::string body, Position* marked = nullptr)
{
    const std::string ns = std::string("http://www.cellml.org/cellml/") + namespaceOf(version) + "#";
    // The namespace is bound twice. The default binding covers the CellML elements, but default
    // namespaces do not apply to attributes, so cellml:units on a cn needs the prefix. The math
    // element then rebinds the default to MathML, which lets bodies write their elements without a
    // prefix while cellml: stays usable.
    std::string head = "<model name=\"m\" xmlns=\"" + ns + "\" xmlns:cellml=\"" + ns +
                       "\">\n"
                       "  <units name=\"per_ms\"><unit units=\"second\" prefix=\"milli\" exponent=\"-1\"/></units>\n"
                       "  <component name=\"c\">\n"
                       "    <variable name=\"x\" units=\"dimensionless\"/>\n"
                       "    <variable name=\"y\" units=\"dimensionless\"/>\n"
                       "    <variable name=\"t\" units=\"second\"/>\n"
                       "    <math xmlns=\"http://www.w3.org/1998/Math/MathML\">\n      ";
    // Only the first '@' counts as the mark; a second one would stay in the text.
    const std::size_t mark = body.find('@');
    if (mark != std::string::npos) {
        body.erase(mark, 1);
        // The mark is erased even when the caller wants no position. Without a mark, the caller's
        // Position is left as it was.
        if (marked != nullptr)
            *marked = positionOf(fromUtf8(head + body), head.size() + mark);
    }
    // The body ends before a line break, so a multi-line body such as kValid cannot run into the
    // closing tags.
    return head + body + "\n    </math>\n  </component>\n</model>\n";
}

// One statement that every version accepts, with what CellML adds to the core subset.
const char kValid[] =
    "<apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><ci>x</ci></apply>"
    "<apply><plus/><apply><divide/><apply><plus/><apply><plus/><ci>y</ci></apply><pi/><exponentiale/>"
    "<apply><arccot/><cn cellml:units=\"dimensionless\" type=\"e-notation\">3.717<sep/>-6</cn></apply></apply>"
    "<ci>t</ci></apply>"
    "<piecewise><piece><cn cellml:units=\"hertz\">1</cn><apply><lt/><ci>t</ci><cn cellml:units=\"second\">"
    "2</cn></apply></piece><otherwise><cn cellml:units=\"dimensionless\">0</cn></otherwise></piecewise>"
    "</apply></apply>\n"
    "<apply><eq/><apply><eq/><ci>x</ci><cn cellml:units=\"dimensionless\">0</cn></apply><true/></apply>";

// This uses check and not checkForm, so the units rules judge kValid too, and an empty list means
// not even a warning. Its units fit: x is dimensionless and t in seconds, so the derivative is per
// second, as are the quotient by t and the piece in hertz. A change to kValid must keep that
// balance.
TEST(CellmlProfile, AValidModelOfEveryVersionHasNoFinding)
{
    for (const char* version : {"1.0", "1.1", "2.0"}) {
        const std::vector<Finding> findings = check(model(version, kValid));
        EXPECT_TRUE(findings.empty()) << version << "\n" << describe(findings);
    }
}

// The rows are filled by position, so the order of the fields matters and a new field belongs at
// the end with a default.
struct RuleCase {
    // Searched as plain text for each version, so the separator is free but the spelling must
    // match "1.0", "1.1" or "2.0".
    const char* versions; // the versions it holds for, among "1.0 1.1 2.0"
    const char* body;     // '@' marks the element the finding is about
    const char* rule;
    // Here '@' has another meaning than in the body: it is replaced by the version under test,
    // which lets one row serve several versions.
    const char* message;
    // Rows that expect a warning must say so; the others leave the field out and take this
    // default.
    Severity severity = Severity::Error;
};

// A body must break exactly one rule that checkForm keeps, since the test demands a single
// finding. Where the wording differs between versions beyond the number, the case is split: for
// undefined units, 1.0 has no "nor imported" and 2.0 does not mention the component. A correct
// element may stand before the marked one, as litre does before liter, to show that only the
// second is reported.
const RuleCase kRuleCases[] = {
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci>@<ci> z </ci></apply>", "variable-undeclared",
     R"(Variable "z" is not declared in component "c")"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci>@<cn>1</cn></apply>", "units-missing",
     R"(A cn needs a "units" attribute in the CellML @ namespace)"},
    // A units attribute without the CellML namespace does not count.
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci>@<cn units=\"second\">1</cn></apply>", "units-missing",
     R"(A cn needs a "units" attribute in the CellML @ namespace)"},
    {"1.0", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"mV\">1</cn></apply>", "units-undefined",
     R"(Units "mV" are not built in, nor defined in the model or in component "c")"},
    {"1.1", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"mV\">1</cn></apply>", "units-undefined",
     R"(Units "mV" are not built in, nor defined in the model or in component "c", nor imported)"},
    {"2.0", "<apply><eq/><ci>x</ci><cn cellml:units=\"litre\">1</cn>@<cn cellml:units=\"liter\">1</cn></apply>",
     "units-undefined", R"(Units "liter" are not built in, nor defined in the model, nor imported)"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci>@<mn>1</mn></apply>", "element-not-allowed",
     R"(Element "mn" is not allowed in CellML @ mathematics)"},
    {"2.0", "<apply><eq/><ci>x</ci><apply>@<factorial/><ci>y</ci></apply></apply>", "element-not-allowed",
     R"(Element "factorial" is not allowed in CellML 2.0 mathematics)"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci>@<x:y xmlns:x=\"urn:x\"/></apply>", "element-not-allowed",
     R"(Element "x:y" is not MathML and cannot appear in mathematics)"},
    {"1.0 1.1", "<apply><eq/><ci>x</ci><apply>@<max/><ci>y</ci><ci>t</ci></apply></apply>", "element-outside-subset",
     R"(Element "max" is outside CellML 1.x's recommended subset of MathML)", Severity::Warning},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci><apply>@<divide/><ci>y</ci></apply></apply>", "operator-arity",
     R"(Need exactly two arguments for the binary operator: "divide")"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci><apply>@<sin/></apply></apply>", "operator-arity",
     R"(Need exactly one argument for the unary operator: "sin")"},
    {"1.0 1.1 2.0", "<apply>@<eq/><ci>x</ci></apply>", "operator-arity",
     R"(Need at least two arguments for the N-ary operator: "eq")"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci><apply>@<diff/><ci>y</ci></apply></apply>", "diff-shape",
     R"(diff operator requires a "bvar" qualifier)"},
    {"1.0 1.1 2.0",
     "<apply><eq/><ci>x</ci><piecewise>@<otherwise><ci>y</ci></otherwise>"
     "<piece><ci>y</ci><true/></piece></piecewise></apply>",
     "piece-shape", R"(An "otherwise" must be the last child of its piecewise)"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"second\">1,5</cn></apply>", "cn-token",
     R"(Invalid number "1,5" in cn)"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"second\" type=\"e-notation\">1.5</cn></apply>",
     "cn-token", R"(A cn of type "e-notation" holds two parts around a "sep")"},
    {"2.0", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"second\" type=\"integer\">3</cn></apply>", "cn-type",
     R"(Type "integer" is not a number type of CellML 2.0)"},
    {"2.0", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"second\" base=\"2\">101</cn></apply>", "cn-type",
     R"(Base "2" is not allowed for this cn in CellML 2.0)"},
    {"1.0 1.1", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"second\">1e-6</cn></apply>", "cn-notation",
     R"(Number "1e-6" has an exponent, which MathML 2.0's real type of CellML 1.x lacks)", Severity::Warning},
    {"1.0 1.1", "<apply><eq/><ci>x</ci>@<cn cellml:units=\"second\" base=\"2\">102</cn></apply>", "cn-notation",
     R"(Number "102" has a digit outside base 2)", Severity::Warning},
    {"1.1", "<apply><eq/><ci>x</ci>@<ci>1x</ci></apply>", "ci-token",
     R"(Invalid identifier "1x" in ci: not a CellML 1.1 variable name)"},
    {"2.0", "<apply><eq/><ci>x</ci>@<ci>_x</ci></apply>", "ci-token",
     R"(Invalid identifier "_x" in ci: not a CellML 2.0 variable name)"},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci><apply><plus/><ci>y</ci>@<true/></apply></apply>", "value-kind",
     R"(A boolean stands where "plus" takes a number)", Severity::Warning},
    {"1.0 1.1 2.0", "<apply><eq/><ci>x</ci><apply>@<pi/><ci>y</ci></apply></apply>", "apply-operator",
     R"(Element "pi" is not an operator)"},
    {"1.0 1.1 2.0", "@<bvar><ci>t</ci></bvar>", "operand-kind", R"(Element "bvar" cannot stand as a value)"},
};

// Replaces the first '@' only: "CellML @ mathematics" with "1.1" becomes "CellML 1.1 mathematics".
// A text without the mark comes back unchanged, so rows with a fixed wording pass through here as
// well.
std::string withVersion(std::string text, const std::string& version)
{
    const std::size_t at = text.find('@');
    if (at != std::string::npos)
        text.replace(at, 1, version);
    return text;
}

// Runs each row once per version it names, through a model built for that version.
TEST(CellmlProfile, EachRuleGivesItsFindingAtTheElementItIsAbout)
{
    // A fatal assertion below returns from the whole test, so the first row with a wrong number of
    // findings keeps the later rows from running.
    for (const RuleCase& c : kRuleCases) {
        for (const std::string version : {"1.0", "1.1", "2.0"}) {
            // The substring search is enough because no version text is contained in another. A
            // row with "1.0 1.1" is skipped for 2.0.
            if (std::string(c.versions).find(version) == std::string::npos)
                continue;
            // Filled in by model from the '@' of the body, so no row has to hold a line or column
            // that would shift whenever the surrounding model text changes.
            Position at;
            const std::vector<Finding> findings = checkForm(model(version, c.body, &at));
            // Adds the version, the body and the printed findings to a failure message; without it
            // a failure would not tell which row it came from.
            SCOPED_TRACE(version + " " + c.body + "\n" + describe(findings));
            // Must be fatal: the checks below read findings[0], which does not exist when the list
            // is empty.
            ASSERT_EQ(findings.size(), 1U);
            EXPECT_EQ(findings[0].rule, c.rule);
            EXPECT_EQ(findings[0].message, withVersion(c.message, version));
            EXPECT_EQ(findings[0].at.line, at.line);
            EXPECT_EQ(findings[0].at.column, at.column);
            EXPECT_EQ(findings[0].severity, c.severity);
            // The profile carries the version, as in "cellml1.1", so this also proves that Auto
            // recognised the version from the namespace.
            EXPECT_EQ(findings[0].profile, "cellml" + version);
        }
    }
}

// 1.x allows what 2.0 does not, and the other way round.
TEST(CellmlProfile, EachVersionAllowsItsOwnElementsAndNumbers)
{
    // The keys serve only as labels in failure messages. The bodies are the constructs that must
    // bring no finding in 1.0 and at least one in 2.0.
    const std::map<std::string, std::string> onlyIn1x = {
        {"factorial", "<apply><eq/><ci>x</ci><apply><factorial/><ci>y</ci></apply></apply>"},
        {"semantics", "<apply><eq/><ci>x</ci><semantics><ci>y</ci><annotation-xml encoding=\"MathML-Presentation\">"
                      "<mi>y</mi></annotation-xml></semantics></apply>"},
        {"rational", "<apply><eq/><ci>x</ci><cn cellml:units=\"second\" type=\"rational\">1<sep/>3</cn></apply>"},
        {"base", "<apply><eq/><ci>x</ci><cn cellml:units=\"second\" base=\"16\">1F.A</cn></apply>"},
    };
    for (const auto& [name, body] : onlyIn1x) {
        // The empty text rules out warnings as well as errors.
        EXPECT_EQ(describe(checkForm(model("1.0", body))), "") << name;
        // This asks only for some finding; which rule gives it is left open here, and the rule
        // table pins factorial and base in 2.0.
        EXPECT_NE(describe(checkForm(model("2.0", body))), "") << name;
    }
    // The rest of the test's 2.0 cases go the other way: the remainder operator and a real number
    // with an exponent must bring no finding there. In 1.x, the rule table expects a warning for
    // such an exponent.
    const std::string remainder = "<apply><eq/><ci>x</ci><apply><rem/><ci>y</ci><ci>t</ci></apply></apply>";
    EXPECT_EQ(describe(checkForm(model("2.0", remainder))), "");
    const std::string exponent = "<apply><eq/><ci>x</ci><cn cellml:units=\"second\">-1.5E+3</cn></apply>";
    EXPECT_EQ(describe(checkForm(model("2.0", exponent))), "");
    // 1.0's identifiers may start with a digit after underscores; 1.1's may not.
    const std::string digit = "<apply><eq/><ci>x</ci><ci>_1a</ci></apply>";
    // The name _1a is declared nowhere in the model, so a finding is expected in both versions and
    // its rule makes the difference. In 1.0 the complaint is about the missing declaration, which
    // shows that the form of the name was accepted; in 1.1 it is about the form itself.
    EXPECT_NE(describe(checkForm(model("1.0", digit))).find("variable-undeclared"), std::string::npos);
    EXPECT_NE(describe(checkForm(model("1.1", digit))).find("ci-token"), std::string::npos);
}

// Names are resolved where CellML resolves them, declared before or after their use.
TEST(CellmlProfile, NamesResolveInTheirComponentAndModel)
{
    // Version 1.1 is chosen because the fixture needs both units inside a component and an import.
    const std::string ns = "http://www.cellml.org/cellml/1.1#";
    const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
    const std::string later = "<model name=\"m\" xmlns=\"" + ns + "\" xmlns:cellml=\"" + ns +
                              "\">\n"
                              "<component name=\"a\">\n" +
                              math +
                              "<apply><eq/><ci>v</ci><cn cellml:units=\"mine\">1</cn><cn cellml:units=\"ours\">1</cn>"
                              "<cn cellml:units=\"theirs\">1</cn></apply></math>\n"
                              "<variable name=\"v\" units=\"mine\"/><units name=\"mine\" base_units=\"yes\"/>\n"
                              "</component>\n"
                              "<component name=\"b\">\n" +
                              math +
                              "<apply><eq/><ci>v</ci><cn cellml:units=\"mine\">1</cn></apply></math>\n"
                              "</component>\n"
                              "<units name=\"ours\" base_units=\"yes\"/>\n"
                              "<import xlink:href=\"other.cellml\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                              "<units name=\"theirs\" units_ref=\"u\"/></import>\n"
                              "</model>\n";
    // Component b sees neither a's variable nor a's units.
    EXPECT_EQ(describe(check(later)), "7:62 [variable-undeclared] Variable \"v\" is not declared in component \"b\" "
                                      "(cellml1.1)\n"
                                      "7:72 [units-undefined] Units \"mine\" are not built in, nor defined in the "
                                      "model or in component \"b\", nor imported (cellml1.1)\n");
}

// The same equation is placed in a reset's test_value, in a variable and in an extension element,
// so any difference in the result comes from the place alone.
TEST(CellmlProfile, MathIsCheckedWhereCellmlPutsIt)
{
    const std::string ns = "http://www.cellml.org/cellml/2.0#";
    // The equation uses v and w, and w is declared only after the reset, so the reset's copy also
    // tests a use before the declaration.
    const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><eq/><ci>v</ci><ci>w</ci>"
                             "</apply></math>";
    const std::string text = "<model name=\"m\" xmlns=\"" + ns +
                             "\">\n"
                             "<component name=\"c\"><variable name=\"v\" units=\"second\"/>\n"
                             "<reset variable=\"v\" test_variable=\"v\" order=\"1\">\n"
                             "<test_value>" +
                             math +
                             "</test_value>\n"
                             "</reset>\n"
                             "<variable name=\"w\" units=\"second\">" +
                             math +
                             "</variable>\n"
                             "<ext xmlns=\"urn:extension\">" +
                             math +
                             "</ext>\n"
                             "</component>\n"
                             "</model>\n";
    // The reset's math sees its component's variables; math in an extension element is not checked.
    EXPECT_EQ(describe(check(text)),
              "6:35 [math-misplaced] Element \"math\" cannot be a child of \"variable\" in CellML 2.0 (cellml2.0)\n");
}

// The three parts show Auto falling back to core, Cellml refusing a document that is no model, and
// Core overriding what the namespace says.
TEST(CellmlProfile, TheProfileFollowsTheDocument)
{
    // A plus with one argument tells the profiles apart: kValid holds one and passes in each
    // CellML version, whereas core reports it. The root is a bare math element, so nothing in the
    // text names a CellML version.
    const std::string equation = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><eq/><ci>x</ci>"
                                 "<apply><plus/><ci>y</ci></apply></apply></math>";
    // auto: core for what is no CellML model.
    std::vector<Finding> findings = check(equation);
    // Fatal for the same reason as in the rule test: the element is read next. The findings are
    // printed on failure.
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, "operator-arity");
    EXPECT_EQ(findings[0].profile, "core");
    // cellml: one finding that says so, and nothing else.
    findings = check(equation, Profile::Cellml);
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, "not-cellml-model");
    // The profile has no version here, because the document offers none to add.
    EXPECT_EQ(findings[0].profile, "cellml");
    // The finding is about the document as a whole, whose root starts on the first line.
    EXPECT_EQ(findings[0].at.line, 1U);
    // core: tarnwick's rules on a CellML model too.
    findings = check(model("2.0", "<apply><eq/><ci>x</ci><pi/></apply>"), Profile::Core);
    // Under Auto this text would be judged as cellml2.0; the explicit profile must win, so the
    // finding names core.
    ASSERT_EQ(findings.size(), 1U) << describe(findings);
    EXPECT_EQ(findings[0].rule, "equation-sides");
    EXPECT_EQ(findings[0].profile, "core");
}

// ---- the corpus ----

const std::string kCorpus = TARNWICK_CORPUS_DIR;

// Collects the .cellml files that lie directly in the named folder of each directory under
// cellml-validation, as sorted full paths.
std::vector<std::string> filesIn(const std::string& pattern)
{
    // pattern: "cellml-validation/models_*/<folder>"
    std::vector<std::string> files;
    const std::string base = kCorpus + "/cellml-validation";
    // Only the part after the last '/' is used. For a bare name such as "valid", rfind gives npos,
    // and npos + 1 wraps to 0, so the whole string is taken.
    const std::string folder = pattern.substr(pattern.rfind('/') + 1);
    // With an error code, a base directory that cannot be opened gives an empty range instead of
    // an exception. The result is then an empty list, which the tests turn into a skip.
    std::error_code error;
    for (const auto& models : std::filesystem::directory_iterator(base, error)) {
        const std::filesystem::path dir = models.path() / folder;
        // Passes over entries without this folder, since a version's set need not have all of
        // them, and over plain files in the base directory.
        if (!std::filesystem::is_directory(dir))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".cellml")
                files.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting makes the order of checks and of failure messages
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Cuts off the corpus directory and the '/' after it, so expected values do not depend on where
// the corpus lies. The path must begin with kCorpus, as those from filesIn do.
std::string relative(const std::string& path) { return path.substr(kCorpus.size() + 1); }

// The error findings of every document of the folders, under auto.
std::map<std::string, std::string> errorsIn(const std::vector<std::string>& folders)
{
    // A file gets an entry only when it has an error, so files with no findings or with warnings
    // alone are absent from the map. Each rule is followed by a space: one fatal error gives
    // "xml-fatal ", and two errors give two such words in the order found.
    std::map<std::string, std::string> errors;
    // One checker serves all files, with the profile set once; Auto still decides anew for each
    // document.
    FileChecker checker;
    checker.setProfile(Profile::Auto);
    for (const std::string& folder : folders) {
        for (const std::string& file : filesIn(folder)) {
            for (const Finding& finding : checker.check(file, file)) {
                if (finding.severity == Severity::Error)
                    errors[relative(file)] += finding.rule + " ";
            }
        }
    }
    return errors;
}

TEST(CellmlCorpus, ValidDocumentsAndBooleansHaveNoErrorOfTheirMathematics)
{
    // Without the corpus the map would be empty and differ from the three expected entries, so the
    // test must stop here to be skipped and not fail.
    if (filesIn("valid").empty())
        GTEST_SKIP() << "no corpus at " << kCorpus;
    // The three are not namespace-well-formed (the prefix cellml: is used undeclared): a defect of the test
    // set, which no profile can read. Everything else passes; the booleans give warnings only.
    const std::map<std::string, std::string> expected = {
        {"cellml-validation/models_1_1/valid/3.4.3.7.variable_with_initial_value_variable_math_1.cellml", "xml-fatal "},
        {"cellml-validation/models_1_1/valid/3.4.3.7.variable_with_initial_value_variable_math_2.cellml", "xml-fatal "},
        {"cellml-validation/models_1_1/valid/3.4.3.7.variable_with_initial_value_variable_math_3.cellml", "xml-fatal "},
    };
    // Comparing whole maps works both ways: a new error in another file fails the test, and so
    // does the disappearance of an expected one.
    EXPECT_EQ(errorsIn({"valid", "booleans", "numbers"}), expected);
}

TEST(CellmlCorpus, InvalidDocumentsOfSection44BreakTheMatchingRule)
{
    // Rows are matched by the start of the file name. The closing dot belongs to the prefix:
    // without it, "4.4.1" would also match a name starting with 4.4.10.
    const std::vector<std::pair<std::string, std::string>> ruleOf = {
        {"4.4.1.", "element-not-allowed"},
        {"4.4.2.", "variable-undeclared"},
        {"4.4.3.1.", "units-missing"},
        {"4.4.3.2.", "units-undefined"},
    };
    // Counts the files actually judged, so a run that found none is reported as skipped and not as
    // passed.
    std::size_t seen = 0;
    FileChecker checker;
    checker.setProfile(Profile::Auto);
    for (const std::string& file : filesIn("invalid")) {
        const std::string name = std::filesystem::path(file).filename().string();
        if (name.rfind("4.4", 0) != 0)
            continue;
        const auto rule =
            std::find_if(ruleOf.begin(), ruleOf.end(), [&](const auto& row) { return name.rfind(row.first, 0) == 0; });
        // Guards the use of rule->second below. It also makes a 4.4 document without a row fail
        // the test, so that a new section needs a row of its own.
        ASSERT_NE(rule, ruleOf.end()) << name;
        const std::vector<Finding> findings = checker.check(file, file);
        // Other findings may accompany the matching one, since an invalid document can break
        // several rules; neither their number nor the severity is tested.
        EXPECT_TRUE(
            std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.rule == rule->second; }))
            << relative(file) << "\n"
            << describe(findings);
        ++seen;
    }
    if (seen == 0)
        GTEST_SKIP() << "no corpus at " << kCorpus;
}

// Unlike filesIn, this searches its folders to any depth, and it reports errors only.
TEST(CellmlCorpus, PublishedModelsBreakOnlyWhatTheyReallyBreak)
{
    std::map<std::string, std::string> errors;
    FileChecker checker;
    checker.setProfile(Profile::Auto);
    std::size_t files = 0;
    for (const char* folder : {"cellml-validation-2019", "voltage-clamp-model"}) {
        std::error_code error;
        // A folder that cannot be opened contributes nothing and raises no exception, so the other
        // one is still checked.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpus + "/" + folder, error)) {
            if (entry.path().extension() != ".cellml")
                continue;
            ++files;
            for (const Finding& finding : checker.check(entry.path().string(), entry.path().string())) {
                // The key is the bare file name, so files of the same name in different
                // directories would share one entry and their rules would be joined in it.
                if (finding.severity == Severity::Error)
                    errors[entry.path().filename().string()] += finding.rule + " ";
            }
        }
    }
    // Decided by the count of files and not by the errors, because a corpus that is present but
    // gives no errors must go on to the comparison and fail there.
    if (files == 0)
        GTEST_SKIP() << "no corpus at " << kCorpus;
    // Its sum's upper limit is written highlimit, which is no MathML element (MathML 2.0 says uplimit).
    const std::map<std::string, std::string> expected = {
        {"sobie_dilly_dossantoscruz_lederer_jafri_2002.cellml", "element-not-allowed "},
    };
    EXPECT_EQ(errors, expected);
}

} // namespace
