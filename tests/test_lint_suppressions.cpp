// Inline suppressions: where a suppression is read and placed (prolog, DTD, entity files), and what applying many
// of them to many findings costs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.hpp"
#include "FileChecker.hpp"
#include "Settings.hpp"
#include "SuppressionFilter.hpp"
#include "XercesSession.hpp"

using tarnwick::lint::Disposition;
using tarnwick::lint::FileChecker;
using tarnwick::lint::Finding;
using tarnwick::lint::LintSettings;
using tarnwick::lint::SettingOverrides;
using tarnwick::lint::SettingsResolver;

namespace {

const bool gRegistered = tarnwick::testing::registerXercesSession();

const std::string kMath = R"(<math xmlns="http://www.w3.org/1998/Math/MathML">)";
const std::string kFault = "<apply><eq/><ci>x</ci><cn>1,5</cn></apply>"; // one cn-token finding
// Declarations under which the documents below validate.
const std::string kDeclarations = "<!ELEMENT r ANY><!ELEMENT math ANY><!ATTLIST math xmlns CDATA #IMPLIED>"
                                  "<!ELEMENT apply ANY><!ELEMENT eq EMPTY><!ELEMENT ci ANY><!ELEMENT cn ANY>";

std::string scratchDir() { return tarnwick::testing::processScratchDir(TARNWICK_SCRATCH_DIR, "lint-suppressions"); }

const LintSettings& defaults()
{
    static SettingOverrides overrides = [] {
        SettingOverrides isolated;
        isolated.isolated = true;
        return isolated;
    }();
    static SettingsResolver resolver(overrides, "/");
    static const std::shared_ptr<const LintSettings> settings = resolver.forDirectory("/");
    return *settings;
}

struct Outcome {
    std::vector<Finding> findings;
    std::size_t probes = 0;
};

// Checks `dir`/doc.xml, shown as models/doc.xml, and applies its suppressions under the default settings.
Outcome lintFile(const std::string& dir)
{
    FileChecker checker;
    Outcome outcome;
    outcome.findings = checker.check(dir + "/doc.xml", "models/doc.xml");
    outcome.probes = tarnwick::lint::applySuppressions(checker.suppressions(), defaults(), dir + "/doc.xml",
                                                       "models/doc.xml", outcome.findings);
    return outcome;
}

// Each finding as FILE:LINE:COL RULE, suppressed ones marked.
std::string summary(const std::vector<Finding>& findings)
{
    std::ostringstream out;
    for (const Finding& f : findings) {
        out << f.file << ":" << f.at.line << ":" << f.at.column << " " << f.rule;
        if (f.disposition == Disposition::Suppressed)
            out << " (suppressed)";
        out << "\n";
    }
    return out.str();
}

// ---- where suppressions are read and placed ----

struct PlaceCase {
    const char* name;
    std::string document;
    std::map<std::string, std::string> files; // beside the document, under models/
    std::string expected;                     // summary() of the findings
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class Places : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Places, ReportedAtTheCommentInItsFile)
{
    const PlaceCase& c = GetParam();
    const std::string dir = scratchDir() + "/" + c.name;
    ::mkdir(dir.c_str(), 0700);
    ::mkdir((dir + "/parts").c_str(), 0700);
    std::ofstream(dir + "/doc.xml", std::ios::binary) << c.document;
    for (const auto& [name, text] : c.files) {
        std::string path = dir + "/";
        path += name;
        std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(summary(lintFile(dir).findings), c.expected);
}

const std::string kIgnoreFileCi = "<!-- tarnwick-lint: ignore-file ci-token -->";

INSTANTIATE_TEST_SUITE_P(
    Suppressions, Places,
    ::testing::Values(
        // The prolog gives no event before a comment: its place is its own "<!--", not 1:1 or the end of the last.
        PlaceCase{"PrologFirstComment",
                  "<?xml version=\"1.0\"?>\n  " + kIgnoreFileCi + "\n" + kMath + kFault + "</math>",
                  {},
                  "models/doc.xml:3:72 cn-token\nmodels/doc.xml:2:3 suppression-unused\n"},
        PlaceCase{"PrologAfterAnotherComment",
                  "<!-- plain -->  " + kIgnoreFileCi + "\n" + kMath + kFault + "</math>",
                  {},
                  "models/doc.xml:2:72 cn-token\nmodels/doc.xml:1:17 suppression-unused\n"},
        PlaceCase{"PrologCommentOverLines",
                  "<!-- a\n b -->\n\t  <!--\n tarnwick-lint: ignore-file ci-token\n -->\n" + kMath + kFault + "</math>",
                  {},
                  "models/doc.xml:6:72 cn-token\nmodels/doc.xml:3:4 suppression-unused\n"},
        PlaceCase{"EpilogueAfterWhiteSpace",
                  kMath + kFault + "</math>\n   <!-- tarnwick-lint: ignore cn-token -->\n",
                  {},
                  "models/doc.xml:1:72 cn-token\nmodels/doc.xml:2:4 suppression-invalid\n"},
        // The DTD is no part of the document's content (and may serve many documents): neither kind applies there.
        PlaceCase{"InternalSubsetIgnoreFile",
                  "<!DOCTYPE r [" + kDeclarations + "\n  <!-- tarnwick-lint: ignore-file cn-token -->\n]>\n<r>" +
                      kMath + kFault + "</math></r>",
                  {},
                  "models/doc.xml:4:75 cn-token\nmodels/doc.xml:2:3 suppression-invalid\n"},
        PlaceCase{"InternalSubsetIgnoreOverLines",
                  "<!DOCTYPE r [" + kDeclarations + "\n <!--\ntarnwick-lint: ignore cn-token -->]>\n<r>" + kMath +
                      kFault + "</math></r>",
                  {},
                  "models/doc.xml:4:75 cn-token\nmodels/doc.xml:2:2 suppression-invalid\n"},
        PlaceCase{"BeforeTheDoctype",
                  "<!-- tarnwick-lint: ignore cn-token -->\n<!DOCTYPE r [" + kDeclarations + "]>\n<r>" + kMath +
                      kFault + "</math></r>",
                  {},
                  "models/doc.xml:3:75 cn-token\nmodels/doc.xml:1:1 suppression-invalid\n"},
        PlaceCase{"ExternalDtd",
                  "<!DOCTYPE r SYSTEM \"m.dtd\">\n<r>" + kMath + kFault + "</math></r>",
                  {{"m.dtd", kDeclarations + "\n\n  <!-- tarnwick-lint: ignore-file cn-token -->\n"}},
                  "models/doc.xml:2:75 cn-token\nmodels/m.dtd:3:3 suppression-invalid\n"},
        PlaceCase{"ParameterEntityFile",
                  "<!DOCTYPE r [<!ENTITY % decl SYSTEM \"parts/decl.ent\">%decl;]>\n<r>" + kMath + kFault +
                      "</math></r>",
                  {{"parts/decl.ent", kDeclarations + "\n <!-- tarnwick-lint: ignore-file cn-token -->"}},
                  "models/doc.xml:2:75 cn-token\nmodels/parts/decl.ent:2:2 suppression-invalid\n"},
        // An entity file in content is part of the content: its suppressions are reported in that file.
        PlaceCase{"EntityFileMisplaced",
                  "<!DOCTYPE r [" + kDeclarations + "<!ENTITY rhs SYSTEM 'parts/rhs.ent'>]>\n<r>" + kMath +
                      "<apply><eq/><ci>x</ci>&rhs;</apply></math></r>",
                  {{"parts/rhs.ent", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- rhs -->\n  <!-- tarnwick-lint: "
                                     "ignore cn-token -->\n<cn>1,5</cn>\n"
                                     "<!-- tarnwick-lint: ignore-file ci-token -->"}},
                  "models/parts/rhs.ent:4:1 cn-token\nmodels/parts/rhs.ent:3:3 suppression-invalid\n"
                  "models/parts/rhs.ent:5:1 suppression-unused\n"},
        PlaceCase{"EntityFileIgnoreFileApplies",
                  "<!DOCTYPE r [" + kDeclarations + "<!ENTITY note SYSTEM 'parts/note.ent'>]>\n<r>&note;" + kMath +
                      kFault + "</math></r>",
                  {{"parts/note.ent", "<!-- tarnwick-lint: ignore-file cn-token because kept as printed -->"}},
                  "models/doc.xml:2:81 cn-token (suppressed)\n"},
        // A suppression does not reach across an entity file's edge to the element after it.
        PlaceCase{"EntityFileEdgeStandsBetween",
                  "<!DOCTYPE r [" + kDeclarations + "<!ENTITY note SYSTEM 'parts/note.ent'>]>\n<r>&note;" + kMath +
                      kFault + "</math></r>",
                  {{"parts/note.ent", "<!-- tarnwick-lint: ignore cn-token -->"}},
                  "models/doc.xml:2:81 cn-token\nmodels/parts/note.ent:1:1 suppression-invalid\n"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// ---- many suppressions and many findings ----

struct ScaleCase {
    const char* name;
    // The document with 2,000 suppressions and as many faults.
    std::string (*document)(std::size_t count);
    std::size_t suppressed, unused; // findings suppressed, and suppressions reported unused
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

std::string repeated(std::size_t count, const std::string& each)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += each;
    return text;
}

class Scale : public ::testing::TestWithParam<ScaleCase> {};

// The old filter compared every finding with every suppression: 2,000 of each took 4,000,000 steps. Indexed by
// place and by rule, the steps grow with the sum.
TEST_P(Scale, StepsGrowWithTheSum)
{
    const ScaleCase& c = GetParam();
    constexpr std::size_t kCount = 2000;
    const std::string dir = scratchDir() + "/" + c.name;
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/doc.xml", std::ios::binary) << c.document(kCount);
    const Outcome outcome = lintFile(dir);
    std::size_t faults = 0, suppressed = 0, unused = 0;
    for (const Finding& finding : outcome.findings) {
        faults += finding.rule == "cn-token" ? 1 : 0;
        suppressed += finding.disposition == Disposition::Suppressed ? 1 : 0;
        unused += finding.rule == "suppression-unused" ? 1 : 0;
    }
    ASSERT_EQ(faults, kCount) << summary(outcome.findings).substr(0, 2000);
    EXPECT_EQ(suppressed, c.suppressed);
    EXPECT_EQ(unused, c.unused);
    EXPECT_EQ(outcome.findings.size(), kCount + c.unused);
    EXPECT_LT(outcome.probes, 20 * kCount);
}

INSTANTIATE_TEST_SUITE_P(
    Suppressions, Scale,
    ::testing::Values(ScaleCase{"EachBeforeItsEquation",
                                [](std::size_t count) {
                                    return "<r>" + kMath +
                                           repeated(count, "<!-- tarnwick-lint: ignore cn-token -->" + kFault) +
                                           "</math></r>";
                                },
                                2000, 0},
                      ScaleCase{"PrefixesBeforeNestedElements",
                                [](std::size_t count) {
                                    // 100 deep, below the parser's depth limit; the outermost of each nest is used.
                                    const std::string nest =
                                        repeated(100, "<!-- tarnwick-lint: ignore cn- because nested --><g>" + kMath +
                                                          kFault + "</math>") +
                                        repeated(100, "</g>");
                                    return "<r>" + repeated(count / 100, nest) + "</r>";
                                },
                                2000, 1980},
                      ScaleCase{"FileWideAndEquationsInTurn",
                                [](std::size_t count) {
                                    return "<r>" + kMath +
                                           repeated(count, "<!-- tarnwick-lint: ignore-file operator-arity -->"
                                                           "<!-- tarnwick-lint: ignore cn-token -->" +
                                                               kFault) +
                                           "</math></r>";
                                },
                                2000, 2000},
                      ScaleCase{"FileWideNeverMatching",
                                [](std::size_t count) {
                                    return repeated(count, "<!-- tarnwick-lint: ignore-file operator-arity -->") +
                                           "<r>" + kMath + repeated(count, kFault) + "</math></r>";
                                },
                                0, 2000}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// The first suppression in the document that selects a finding hides it; the same rule again is unused.
TEST(Scale, FileWideSameRuleFirstUsed)
{
    constexpr std::size_t kCount = 2000;
    const std::string dir = scratchDir() + "/same-rule";
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/doc.xml", std::ios::binary)
        << "<r>" << kMath << repeated(kCount, "<!-- tarnwick-lint: ignore-file cn-token -->" + kFault) << "</math></r>";
    const Outcome outcome = lintFile(dir);
    std::size_t suppressed = 0, unused = 0;
    for (const Finding& finding : outcome.findings) {
        suppressed += finding.disposition == Disposition::Suppressed ? 1 : 0;
        if (finding.rule == "suppression-unused") {
            ++unused;
            EXPECT_NE(finding.at.column, 4 + kMath.size()) << "the first is the one used";
        }
    }
    EXPECT_EQ(suppressed, kCount);
    EXPECT_EQ(unused, kCount - 1);
    EXPECT_LT(outcome.probes, 20 * kCount);
}

} // namespace
