// The settings of the lint library: configuration files found, extended and refused, and the command line's
// overrides on top, as every front end gets them.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/util/PlatformUtils.hpp>

#include "CiReport.hpp"
#include "ConfigLayer.hpp"
#include "Corpus.hpp"
#include "LintSession.hpp"
#include "Paths.hpp"
#include "Settings.hpp"
#include "SettingsFile.hpp"

namespace {

using tarnwick::lint::LintSettings;
using tarnwick::lint::SettingOverrides;
using tarnwick::lint::SettingsResolver;
using tarnwick::lint::Severity;
using tarnwick::lint::UsageError;

// A fresh folder per test, holding the given files ("dir/name" creates dir).
std::string makeTree(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string root = tarnwick::testing::processScratchDir(TARNWICK_SCRATCH_DIR, "lint-settings");
    root += "/";
    root += name;
    ::mkdir(root.c_str(), 0755);
    for (const auto& [path, text] : files) {
        std::string file = root;
        file += '/';
        file += path;
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            ::mkdir(file.substr(0, root.size() + 1 + slash).c_str(), 0755);
        std::ofstream(file, std::ios::binary) << text;
    }
    return root;
}

// The usage error that resolving the settings of `root`'s files raises, or "" for none.
std::string usageError(const std::string& root, SettingOverrides overrides = {})
{
    try {
        SettingsResolver resolver(std::move(overrides), root);
        resolver.forDirectory(root);
    } catch (const UsageError& e) {
        return e.what();
    }
    return {};
}

// A case's name as a test name: gtest takes letters, digits and '_'.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        c = c == '-' ? '_' : c;
    return name;
}

struct RefusedCase {
    const char* name;
    const char* toml;
    const char* message; // after "tarnwick-lint.toml:", named relative to the working directory
};

class RefusedConfig : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedConfig, IsAUsageErrorNamingFileLineAndKey)
{
    const RefusedCase& c = GetParam();
    const std::string root = makeTree(std::string("refused-") + c.name, {{"tarnwick-lint.toml", c.toml}});
    EXPECT_EQ(usageError(root), std::string("tarnwick-lint.toml:") + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedConfig,
    ::testing::Values(
        RefusedCase{"unknown-key", "profile = \"core\"\nselects = [\"cn-\"]\n",
                    "2: selects: unknown key \"selects\" (known: extend, select, extend-select, ignore, include, "
                    "exclude, severity, per-file-ignores, profile, fail-on, baseline)"},
        RefusedCase{"unknown-rule", "\n\nignore = [\"cn-tokens\"]\n",
                    "3: ignore: unknown rule \"cn-tokens\" (tarnwick-lint(1) lists the rules)"},
        RefusedCase{"unknown-prefix", "select = [\"sbml-\"]\n",
                    "1: select: unknown rule \"sbml-\" (tarnwick-lint(1) lists the rules)"},
        RefusedCase{"malformed", "select = [\"cn-token\"\n", "1: Error while parsing array: encountered end-of-file"},
        RefusedCase{"wrong-kind", "select = \"cn-token\"\n", "1: select: wants a list of strings"},
        RefusedCase{"bad-level", "[severity]\ncn-token = \"fatal\"\n",
                    "2: severity.cn-token: wants \"error\", \"warning\" or \"info\""},
        RefusedCase{"bad-profile", "profile = \"sbml3\"\n",
                    "1: profile: wants \"auto\", \"core\", \"cellml\" or \"sbml\""},
        RefusedCase{"ignore-fatal", "ignore = [\"xml-fatal\"]\n",
                    "1: ignore: xml-fatal cannot be ignored: a document that cannot be read or parsed was not "
                    "checked at all"},
        RefusedCase{"per-file-io", "[per-file-ignores]\n\"*.xml\" = [\"io-error\"]\n",
                    "2: per-file-ignores.\"*.xml\": io-error cannot be ignored: a document that cannot be read or "
                    "parsed was not checked at all"},
        RefusedCase{"extends-itself", "extend = \"tarnwick-lint.toml\"\n",
                    " extend: the files it extends come back to it"},
        // Characters that toml++ 3.3's white-space test has no answer for (undefined behaviour), where TOML allows
        // no character outside ASCII.
        RefusedCase{"outside-ascii-key", "\xC2\xA7 = 1\n", "1: a character outside ASCII outside a string or comment"},
        RefusedCase{"outside-ascii-after-value", "profile = \"core\"\nfail-on = \"info\" \xEF\xBB\xBC\n",
                    "2: a character outside ASCII outside a string or comment"},
        RefusedCase{"outside-ascii-in-key", "[severity]\ncn-token\xE3\x80\x81 = \"info\"\n",
                    "2: a character outside ASCII outside a string or comment"}),
    caseName<RefusedCase>);

// Where TOML allows characters outside ASCII they are read as written: after a byte order mark, in comments and
// strings, and first after a line-ending backslash in a multi-line string, which toml++ 3.3 cannot look at itself.
TEST(Settings, CharactersOutsideAsciiAreReadInStringsAndComments)
{
    const tarnwick::lint::ConfigLayer layer = tarnwick::lint::readConfigText(
        "\xEF\xBB\xBF# \xC2\xA7 models\ninclude = [\"\xC2\xA7.xml\", '\xC3\xA9', \"\"\"a\\\n \t\n \xC2\xA7"
        "b\"\"\", \"\"\"\\\n\xE3\x80\x81\"\"\"\"] # \xEF\xBB\xBC\n",
        "/repository/tarnwick-lint.toml", "tarnwick-lint.toml");
    ASSERT_TRUE(layer.include);
    EXPECT_EQ(layer.include->value, (std::vector<std::string>{"\xC2\xA7.xml", "\xC3\xA9",
                                                              "a\xC2\xA7"
                                                              "b",
                                                              "\xE3\x80\x81\""}));
}

TEST(Settings, RefusedOverridesNameTheOption)
{
    const std::string root = makeTree("refused-overrides", {});
    SettingOverrides ignoreIo;
    ignoreIo.ignore = {"io-error"};
    EXPECT_EQ(usageError(root, ignoreIo),
              "--ignore: io-error cannot be ignored: a document that cannot be read or parsed was not checked at all");
    SettingOverrides badLevel;
    badLevel.severities = {"cn-token=loud"};
    EXPECT_EQ(usageError(root, badLevel),
              "--severity cn-token=loud: wants RULE=LEVEL, the level error, warning or info");
    SettingOverrides missing;
    missing.config = "nowhere.toml";
    EXPECT_EQ(usageError(root, missing),
              "--config: nowhere.toml: cannot read the configuration file: No such file or directory");
}

// Nesting that the TOML library would follow by recursion, each way a key, a header or a value nests, one level
// past the limit; found before the library sees the text, on the line where the limit is passed.
struct DeepCase {
    const char* name;
    std::string toml;
    int line;
};

std::string repeated(const std::string& part, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

void PrintTo(const DeepCase& c, std::ostream* out) { *out << c.name; }

class DeepConfig : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepConfig, IsRefusedBeforeTheLibraryReadsIt)
{
    const DeepCase& c = GetParam();
    const std::string root = makeTree(std::string("deep-") + c.name, {{"tarnwick-lint.toml", c.toml}});
    EXPECT_EQ(usageError(root), "tarnwick-lint.toml:" + std::to_string(c.line) +
                                    ": nested too deeply (more than 64 levels of tables, arrays and key parts)");
}

constexpr std::size_t kDeep = tarnwick::lint::kConfigNestingLimit; // dots: one part more than the limit

INSTANTIATE_TEST_SUITE_P(
    Settings, DeepConfig,
    ::testing::Values(DeepCase{"dotted-key", "profile = \"core\"\nprofile" + repeated(".a", kDeep) + " = 1\n", 2},
                      DeepCase{"spaced-dots", "a" + repeated(" . \ta", kDeep) + " = 1\n", 1},
                      DeepCase{"quoted-parts", repeated("\"x.y\".'z.w'.", kDeep) + "a = 1\n", 1},
                      DeepCase{"table-header", "[severity" + repeated(".a", kDeep) + "]\n", 1},
                      DeepCase{"array-of-tables", "[[severity" + repeated(".a", kDeep - 1) + "]]\n", 1},
                      DeepCase{"header-and-key",
                               "[severity" + repeated(".a", kDeep / 2) + "]\n# a comment\n\na" +
                                   repeated(".a", kDeep / 2) + " = 1\n",
                               4},
                      DeepCase{"inline-tables", "x = {" + repeated("a.a = {", kDeep / 2) + "}\n", 1},
                      DeepCase{"arrays", "x = [\n" + repeated("[", kDeep) + "\n]\n", 2},
                      DeepCase{"array-of-inline", "x = [{a" + repeated(".a", kDeep - 1) + " = 1}]\n", 1}),
    caseName<DeepCase>);

// What looks deep but is not: dots and brackets in quoted key parts, in strings of every kind and in comments,
// and a key at the limit; the file goes on to the library, which says what else is wrong with it.
TEST(Settings, DotsAndBracketsInStringsDoNotNest)
{
    const std::string many = repeated("a.[{", 3 * kDeep);
    for (const std::string& toml :
         {"\"" + many + "\" = 1\n", "'" + many + "' = 1\n", "x = \"" + many + "\"\n", "x = '" + many + "'\n",
          "x = \"\"\"\n" + many + "\"\"\"\n", "x = '''" + many + "\n'''\n", "x = 1 # " + many + "\n",
          "x = [\"\\\"" + many + "\"]\n", "x" + repeated(".a", kDeep - 1) + " = 1\n"}) {
        const std::string root = makeTree("not-deep", {{"tarnwick-lint.toml", toml}});
        const std::string error = usageError(root);
        EXPECT_EQ(error.find("nested too deeply"), std::string::npos) << toml << "\n" << error;
        EXPECT_EQ(error.rfind("tarnwick-lint.toml:1: ", 0), 0U) << error;
    }
}

// A configuration path that is no regular file, or too large, is refused by name and by the key that named it.
TEST(Settings, ConfigFilesThatAreNoFilesAreRefused)
{
    const std::string root = makeTree("no-file", {{"dir/.keep", ""},
                                                  {"extends-dir.toml", "extend = \"dir\"\n"},
                                                  {"extends-nothing.toml", "\n\nextend = \"\"\n"},
                                                  {"large.toml", ""}});
    ASSERT_EQ(::truncate((root + "/large.toml").c_str(), tarnwick::lint::kConfigFileLimit + 1), 0);
    const auto withConfig = [](const char* file) {
        SettingOverrides overrides;
        overrides.config = file;
        return overrides;
    };
    EXPECT_EQ(usageError(root, withConfig("dir")), "--config: dir: is a directory");
    EXPECT_EQ(usageError(root, withConfig("extends-dir.toml")), "extends-dir.toml:1: extend: dir: is a directory");
    EXPECT_EQ(usageError(root, withConfig("extends-nothing.toml")),
              "extends-nothing.toml:3: extend: .: is a directory");
    EXPECT_EQ(usageError(root, withConfig("large.toml")),
              "--config: large.toml: larger than the 4 MB a configuration file may have");
    // At the limit, read: the library then refuses the NULs it holds.
    ASSERT_EQ(::truncate((root + "/large.toml").c_str(), tarnwick::lint::kConfigFileLimit), 0);
    EXPECT_EQ(usageError(root, withConfig("large.toml")).find("larger than"), std::string::npos);
}

TEST(Settings, ClosestFileAppliesAndExtendInherits)
{
    const std::string root =
        makeTree("closest", {{"tarnwick-lint.toml", "profile = \"core\"\nfail-on = \"warning\"\n[severity]\n"
                                                    "cn-token = \"info\"\n"},
                             {"a/tarnwick-lint.toml", "ignore = [\"operator-\"]\n"},
                             {"b/tarnwick-lint.toml", "extend = \"../tarnwick-lint.toml\"\nprofile = \"cellml\"\n"},
                             {"b/c/d/model.xml", ""}});
    SettingsResolver resolver({}, root);
    const auto top = resolver.forDirectory(root);
    const auto a = resolver.forDirectory(root + "/a");
    const auto deep = resolver.forPath(root + "/b/c/d/model.xml");

    EXPECT_EQ(top->profile.value, tarnwick::lint::Profile::Core);
    EXPECT_EQ(top->profile.origin, "tarnwick-lint.toml:1: profile");
    EXPECT_EQ(top->severity("cn-token"), Severity::Info);
    // Not merged: a's own file alone applies.
    EXPECT_EQ(a->profile.value, tarnwick::lint::Profile::Auto);
    EXPECT_EQ(a->failOn.value, Severity::Error);
    EXPECT_FALSE(a->reports("operator-arity", root + "/a/x.xml"));
    EXPECT_TRUE(a->reports("cn-token", root + "/a/x.xml"));
    // Extended: the base first, then the file's own.
    EXPECT_EQ(deep->configFile, "b/tarnwick-lint.toml");
    EXPECT_EQ(deep->extended, std::vector<std::string>{"tarnwick-lint.toml"});
    EXPECT_EQ(deep->profile.value, tarnwick::lint::Profile::Cellml);
    EXPECT_EQ(deep->failOn.value, Severity::Warning);
    EXPECT_EQ(deep->severity("cn-token"), Severity::Info);
    // Cached per directory and per file.
    EXPECT_EQ(resolver.forDirectory(root + "/b/c/d").get(), deep.get());
    EXPECT_EQ(resolver.forDirectory(root + "/b/c").get(), deep.get());
}

TEST(Settings, ConfigAndIsolatedOverrideTheSearch)
{
    const std::string root = makeTree(
        "forced", {{"tarnwick-lint.toml", "ignore = [\"cn-token\"]\n"}, {"other.toml", "ignore = [\"ci-token\"]\n"}});
    SettingOverrides forced;
    forced.config = "other.toml";
    SettingsResolver withConfig(forced, root);
    EXPECT_TRUE(withConfig.forDirectory(root)->reports("cn-token", root + "/m.xml"));
    EXPECT_FALSE(withConfig.forDirectory(root)->reports("ci-token", root + "/m.xml"));

    SettingOverrides isolated;
    isolated.isolated = true;
    SettingsResolver alone(isolated, root);
    EXPECT_TRUE(alone.forDirectory(root)->reports("cn-token", root + "/m.xml"));
    EXPECT_EQ(alone.forDirectory(root)->configFile, "");
}

struct SelectionCase {
    const char* toml;
    std::vector<std::string> select, extendSelect, ignore;
    std::vector<std::string> reported; // of the rules asked about below
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, FollowsLayersAndSpecificity)
{
    const SelectionCase& c = GetParam();
    const std::string root =
        makeTree("selection-" + std::to_string(static_cast<unsigned>(std::hash<std::string>()(c.toml) % 100000U)),
                 {{"tarnwick-lint.toml", c.toml}});
    SettingOverrides overrides;
    if (!c.select.empty())
        overrides.select = c.select;
    overrides.extendSelect = c.extendSelect;
    overrides.ignore = c.ignore;
    SettingsResolver resolver(overrides, root);
    const auto settings = resolver.forDirectory(root);
    std::vector<std::string> reported;
    for (const char* rule :
         {"xml-fatal", "xml-error", "io-error", "cn-token", "ci-token", "operator-arity", "operator-unknown"}) {
        if (settings->reports(rule, root + "/m.xml"))
            reported.emplace_back(rule);
    }
    EXPECT_EQ(reported, c.reported) << c.toml;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Selection,
    ::testing::Values(
        // A prefix takes every rule it begins; the parse and read rules stay whatever is selected.
        SelectionCase{
            "select = [\"operator-\"]\n", {}, {}, {}, {"xml-fatal", "io-error", "operator-arity", "operator-unknown"}},
        // The more specific selector wins within a layer, either way round.
        SelectionCase{"select = [\"operator-\"]\nignore = [\"operator-arity\"]\n",
                      {},
                      {},
                      {},
                      {"xml-fatal", "io-error", "operator-unknown"}},
        SelectionCase{"select = [\"operator-arity\"]\nignore = [\"operator-\"]\n",
                      {},
                      {},
                      {},
                      {"xml-fatal", "io-error", "operator-arity"}},
        // The command line's --select starts afresh; --extend-select and --ignore build on the file's.
        SelectionCase{"select = [\"operator-\"]\n", {"cn-token"}, {}, {}, {"xml-fatal", "io-error", "cn-token"}},
        SelectionCase{"select = [\"operator-\"]\n",
                      {},
                      {"ci-token"},
                      {"operator-unknown"},
                      {"xml-fatal", "io-error", "ci-token", "operator-arity"}},
        // A prefix in ignore passes over xml-fatal.
        SelectionCase{"ignore = [\"xml-\", \"cn-token\"]\n",
                      {},
                      {},
                      {},
                      {"xml-fatal", "io-error", "ci-token", "operator-arity", "operator-unknown"}}));

TEST(Settings, GlobsAreRelativeToTheirFile)
{
    const std::string root =
        makeTree("globs", {{"tarnwick-lint.toml", "include = [\"*.cellml\", \"docs/*.xml\"]\n"
                                                  "exclude = [\"legacy\", \"models/old-*.cellml\"]\n"
                                                  "[per-file-ignores]\n\"models/*\" = [\"cn-\"]\n"}});
    SettingsResolver resolver({}, "/");
    const auto settings = resolver.forDirectory(root + "/models");
    EXPECT_TRUE(settings->included(root + "/models/a.cellml"));
    EXPECT_FALSE(settings->included(root + "/models/a.xml"));
    EXPECT_TRUE(settings->included(root + "/docs/a.xml"));
    EXPECT_TRUE(settings->excluded(root + "/legacy"));
    EXPECT_TRUE(settings->excluded(root + "/models/legacy"));
    EXPECT_TRUE(settings->excluded(root + "/models/old-1.cellml"));
    EXPECT_FALSE(settings->excluded(root + "/models/new-1.cellml"));
    EXPECT_FALSE(settings->reports("cn-token", root + "/models/a.cellml"));
    EXPECT_TRUE(settings->reports("cn-token", root + "/a.cellml"));
    EXPECT_TRUE(settings->reports("xml-fatal", root + "/models/a.cellml"));
}

TEST(Settings, ShowConfigSaysWhereEachSettingComesFrom)
{
    const std::string root = makeTree("show", {{"tarnwick-lint.toml", "fail-on = \"warning\"\n"}});
    SettingOverrides overrides;
    overrides.ignore = {"cn-token"};
    overrides.severities = {"ci-token=info"};
    SettingsResolver resolver(overrides, root);
    const std::string text = resolver.forDirectory(root)->describe();
    EXPECT_NE(text.find("configuration file: tarnwick-lint.toml\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fail-on = \"warning\"                             # tarnwick-lint.toml:1: fail-on\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("cn-token                    off                 # --ignore\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ci-token                    info                # --severity\n"), std::string::npos) << text;
    EXPECT_NE(text.find("operator-arity              error               # default\n"), std::string::npos) << text;
}

// A document held in memory is checked with the working directory's settings; text that was decoded before it
// came (utf8) is read as UTF-8 whatever it declares, bytes as they declare.
TEST(LintSession, ChecksADocumentInMemory)
{
    using tarnwick::lint::Finding;
    using tarnwick::lint::LintSession;
    using tarnwick::lint::Target;
    const std::string root = makeTree("memory", {{"tarnwick-lint.toml", "[severity]\ncn-token = \"warning\"\n"}});
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                             "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><eq/><cn>1";
    const std::string tail = "</cn><ci>a</ci></apply></math>";
    xercesc::XMLPlatformUtils::Initialize();
    for (const bool utf8 : {false, true}) {
        LintSession session({}, root);
        std::string text = head;
        text += utf8 ? "\xc3\xa9" : "\xe9";
        text += tail;
        session.useText(text, "doc.xml", utf8);
        std::vector<Finding> found;
        session.run(2, [&](const Target& target, std::vector<Finding>& findings) {
            EXPECT_EQ(target.display, "doc.xml");
            found.insert(found.end(), findings.begin(), findings.end());
        });
        ASSERT_EQ(found.size(), 1U) << utf8;
        EXPECT_EQ(found[0].rule, "cn-token");
        EXPECT_EQ(found[0].severity, Severity::Warning);
        EXPECT_EQ(found[0].file, "doc.xml");
        EXPECT_EQ(found[0].elementText, "1\xc3\xa9") << utf8;
        EXPECT_EQ(session.counts().files, 1U);
    }
    xercesc::XMLPlatformUtils::Terminate();
}

TEST(Paths, RelativeAndAbsoluteByText)
{
    using tarnwick::lint::absolutePath;
    using tarnwick::lint::relativePath;
    EXPECT_EQ(absolutePath("a/./b/../c.xml", "/w"), "/w/a/c.xml");
    EXPECT_EQ(absolutePath("/x/y", "/w"), "/x/y");
    EXPECT_EQ(relativePath("/w/a/c.xml", "/w"), "a/c.xml");
    EXPECT_EQ(relativePath("/v/c.xml", "/w/a"), "../../v/c.xml");
    EXPECT_EQ(relativePath("/w", "/w"), ".");
    EXPECT_TRUE(tarnwick::lint::globMatches("legacy", "models/legacy/a.xml"));
    EXPECT_FALSE(tarnwick::lint::globMatches("legacy/*", "models/legacy/a.xml"));
    EXPECT_TRUE(tarnwick::lint::globMatches("./models/*", "models/legacy/a.xml"));
}

} // namespace

namespace {

TEST(CiFormats, WorkflowCommandEscapes)
{
    EXPECT_EQ(tarnwick::lint::githubData("50% a:b,c\r\nnext"), "50%25 a:b,c%0D%0Anext");
    EXPECT_EQ(tarnwick::lint::githubProperty("dir,1/a:b%.xml\n"), "dir%2C1/a%3Ab%25.xml%0A");
}

TEST(CiFormats, FingerprintsAreStableAndTellPartsApart)
{
    using tarnwick::lint::fingerprint;
    EXPECT_EQ(fingerprint({"cn-token", "a.xml"}), fingerprint({"cn-token", "a.xml"}));
    EXPECT_EQ(fingerprint({"cn-token", "a.xml"}).size(), 32U);
    EXPECT_NE(fingerprint({"cn-token", "a.xml"}), fingerprint({"cn-tokena", ".xml"}));
}

} // namespace
