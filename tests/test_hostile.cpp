// Hostile documents made at test time: nesting at and past the depth limit, entity blow-up, content
// models too large to walk, external entities that would block, paths that are awkward to write,
// documents through a pipe and output that cannot be written. Each must end with a report and a
// status, never a signal or a hang, in both programs.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Corpus.hpp"
#include "RunProgram.hpp"

using tarnwick::testing::RunOptions;
using tarnwick::testing::runProgram;
using tarnwick::testing::RunResult;

namespace {

constexpr std::size_t kDepthLimit = 1000;
constexpr std::size_t kAttributeLimit = 256;
constexpr unsigned long long kCharactersPerByte = 4;
constexpr unsigned long long kCharacterAllowance = 16ULL << 20;

const std::string kMathOpen = R"(<math xmlns="http://www.w3.org/1998/Math/MathML">)";

std::string scratchDir() { return tarnwick::testing::processScratchDir(TARNWICK_SCRATCH_DIR, "hostile"); }

std::string writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string repeat(const std::string& text, std::size_t times)
{
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

RunResult check(const std::vector<std::string>& args, const RunOptions& options = RunOptions())
{
    RunResult result = runProgram(TARNWICK_BINARY, args, TARNWICK_SCRATCH_DIR, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0) << "stderr:\n" << result.err.substr(0, 2000);
    return result;
}

RunResult check(const std::string& path) { return check(std::vector<std::string>{path}); }

RunResult lint(const std::vector<std::string>& args, const RunOptions& options = RunOptions())
{
    RunResult result = runProgram(TARNWICK_LINT_BINARY, args, TARNWICK_SCRATCH_DIR, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0) << "stderr:\n" << result.err.substr(0, 2000);
    return result;
}

std::string makeDir(const std::string& path)
{
    ::mkdir(path.c_str(), 0755);
    return path;
}

// The deepest element nesting of a generated one-line document, and the column just after the
// first start tag nested deeper than `limit` (0 when there is none), where the parser stands when
// it refuses that element. The documents hold nothing but tags and plain text.
struct Nesting {
    std::size_t depth = 0;
    std::size_t pastLimitColumn = 0;
};

Nesting measureNesting(const std::string& text, std::size_t limit)
{
    Nesting result;
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::size_t end = text.find('>', at);
        if (text[at + 1] == '/') {
            --depth;
            continue;
        }
        ++depth;
        if (depth > result.depth)
            result.depth = depth;
        if (depth > limit && result.pastLimitColumn == 0)
            result.pastLimitColumn = end + 2;
        if (text[end - 1] == '/')
            --depth;
    }
    return result;
}

// One way in which the check of an equation descends into itself.
struct Shape {
    const char* name;
    const char* open;
    const char* close;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

const Shape kShapes[] = {
    {"operand", "<apply><minus/>", "</apply>"},
    {"piece", "<piecewise><piece>", "<true/></piece></piecewise>"},
    {"logbase", "<apply><log/><logbase>", "</logbase><ci>z</ci></apply>"},
    {"bvar_degree", "<apply><diff/><bvar><ci>t</ci><degree>", "</degree></bvar><ci>f</ci></apply>"},
};

// A failing equation (its innermost number is malformed) nested through `shape` as deep as the limit
// allows, inside `wrappers` plain elements that bring the whole document to the depth wanted.
struct DeepDocument {
    std::string equation;
    std::string text;
};

DeepDocument deepDocument(const Shape& shape, std::size_t depth)
{
    const auto build = [&](std::size_t levels, std::size_t wrappers) {
        DeepDocument doc;
        doc.equation = "<apply><eq/><ci>x</ci>" + repeat(shape.open, levels) + "<cn>1,5</cn>" +
                       repeat(shape.close, levels) + "</apply>";
        doc.text = repeat("<w>", wrappers) + kMathOpen + doc.equation + "</math>" + repeat("</w>", wrappers) + "\n";
        return doc;
    };
    std::size_t levels = 0;
    while (measureNesting(build(levels + 1, 0).text, depth).depth <= depth)
        ++levels;
    const std::size_t wrappers = depth - measureNesting(build(levels, 0).text, depth).depth;
    return build(levels, wrappers);
}

class DeepNesting : public ::testing::TestWithParam<Shape> {};

TEST_P(DeepNesting, AtTheLimitIsCheckedAndPrinted)
{
    const DeepDocument doc = deepDocument(GetParam(), kDepthLimit);
    ASSERT_EQ(measureNesting(doc.text, kDepthLimit).depth, kDepthLimit);
    const std::string path = writeFile(scratchDir() + "/at-limit-" + GetParam().name + ".xml", doc.text);

    const RunResult result = check(path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "An error ocurred while processing the MathML\n"
                          "**Invalid Equation Error**\n"
                          "  Message: Invalid number in cn argument\n"
                          "  Invalid MathML code:\n");
    EXPECT_EQ(result.out, "Math element 1:\n" + doc.equation + "\n");
}

TEST_P(DeepNesting, OnePastTheLimitIsRefusedWhereItHappens)
{
    const DeepDocument doc = deepDocument(GetParam(), kDepthLimit + 1);
    const Nesting nesting = measureNesting(doc.text, kDepthLimit);
    ASSERT_EQ(nesting.depth, kDepthLimit + 1);
    const std::string path = writeFile(scratchDir() + "/past-limit-" + GetParam().name + ".xml", doc.text);

    const RunResult result = check(path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Fatal Error at file \"" + path + "\", line 1, column " +
                              std::to_string(nesting.pastLimitColumn) +
                              "\n   Message: Elements are nested deeper than the limit of 1000 levels\n");
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepNesting, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(DeepNesting, MillionLevelsInTwentyMegabytesAreRefusedAtTheLimit)
{
    const std::size_t levels = 1000000;
    const std::string path = scratchDir() + "/million.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << kMathOpen << "<apply><eq/><ci>x</ci>" << repeat("<apply><minus/>", levels) << "<ci>y</ci>"
            << repeat("</apply>", levels) << "</apply></math>\n";
    }
    // math and the equation's apply take two levels, the nested applies the next 998; the minus of
    // the last of them is the first element too deep, and the column is the one just after it.
    const std::size_t column = kMathOpen.size() + std::string("<apply><eq/><ci>x</ci>").size() +
                               std::string("<apply><minus/>").size() * 998 + 1;

    const RunResult result = check(path);
    ::unlink(path.c_str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Fatal Error at file \"" + path + "\", line 1, column " + std::to_string(column) +
                              "\n   Message: Elements are nested deeper than the limit of 1000 levels\n");
}

TEST(ManyAttributes, UpToTheLimitPassAndOneMoreIsRefusedAtItsElement)
{
    const auto element = [](std::size_t attributes) {
        std::string tag = "<r";
        for (std::size_t i = 0; i < attributes; ++i)
            tag += " a" + std::to_string(i) + "=\"1\"";
        return tag + "/>";
    };
    const std::string dir = scratchDir();

    const RunResult passed = check(writeFile(dir + "/attributes-at-limit.xml", element(kAttributeLimit) + "\n"));
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(passed.err, "");

    const std::string tag = element(kAttributeLimit + 1);
    const std::string path = writeFile(dir + "/attributes-past-limit.xml", tag + "\n");
    const RunResult refused = check(path);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Fatal Error at file \"" + path + "\", line 1, column " + std::to_string(tag.size() + 1) +
                               "\n   Message: An element has more attributes than the limit of 256\n");
}

// One entity of 10,000 characters referenced 10,000 times: 10^8 characters from a file of 40 kB.
struct BlowUp {
    const char* name;
    const char* before;
    const char* after;
};

void PrintTo(const BlowUp& blowUp, std::ostream* out) { *out << blowUp.name; }

const BlowUp kBlowUps[] = {
    {"text", "<r>", "</r>"},
    // The library builds an attribute value whole before handing it over.
    {"attribute", "<r v=\"", "\"/>"},
};

class EntityBlowUp : public ::testing::TestWithParam<BlowUp> {};

TEST_P(EntityBlowUp, StopsAtTheCharacterBudget)
{
    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ATTLIST r v CDATA #IMPLIED><!ENTITY a \"" +
                             std::string(10000, 'x') + "\">]>\n" + GetParam().before + repeat("&a;", 10000) +
                             GetParam().after + "\n";
    const std::string path = writeFile(scratchDir() + "/blowup-" + GetParam().name + ".xml", text);
    const unsigned long long budget = kCharactersPerByte * text.size() + kCharacterAllowance;

    const RunResult result = check(path);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string where = "Fatal Error at file \"" + path + "\", line 3, column ";
    ASSERT_EQ(result.err.substr(0, where.size()), where) << result.err;
    const std::string message =
        "\n   Message: Text, attribute values, names, comments and processing instructions exceed the limit of " +
        std::to_string(budget) + " characters (4 per byte of the " + std::to_string(text.size()) +
        " bytes read, plus 16777216)\n";
    ASSERT_GE(result.err.size(), message.size());
    EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message) << result.err;
    // Stopped while the text or the value was still growing, not once the whole of it stood in memory.
    const std::size_t lineStart = text.rfind('\n', text.size() - 2) + 1;
    const std::size_t closingColumn = text.find(GetParam().after, lineStart) - lineStart + 1;
    EXPECT_LT(std::stoul(result.err.substr(where.size())), closingColumn) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Places, EntityBlowUp, ::testing::ValuesIn(kBlowUps),
                         [](const ::testing::TestParamInfo<BlowUp>& info) { return std::string(info.param.name); });

// Comments and processing instructions count against the same budget as text: an entity of
// 100,000 characters of either, referenced 2,000 times, stops early in both programs.
TEST(EntityBlowUp, CommentsAndProcessingInstructionsStopAtTheCharacterBudget)
{
    for (const std::string& markup :
         {"<!--" + std::string(100000, 'x') + "-->", "<?pi " + std::string(100000, 'x') + "?>"}) {
        const std::string text = "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY c \"" + markup + "\"><!ENTITY d \"" +
                                 repeat("&c;", 10) + "\"><!ENTITY e \"" + repeat("&d;", 10) + "\">]>\n<r>" +
                                 repeat("&e;", 20) + "</r>\n";
        const std::string path = writeFile(scratchDir() + "/blowup-markup.xml", text);
        const std::string message = "Text, attribute values, names, comments and processing instructions exceed the "
                                    "limit of " +
                                    std::to_string(kCharactersPerByte * text.size() + kCharacterAllowance) +
                                    " characters";

        const RunResult checked = check(path);
        EXPECT_EQ(checked.status, 1);
        EXPECT_NE(checked.err.find(message), std::string::npos) << checked.err.substr(0, 500);
        const RunResult linted = lint({"--format", "json", path});
        EXPECT_EQ(linted.status, 1);
        EXPECT_NE(linted.out.find("\"rule\":\"xml-limit\""), std::string::npos) << linted.out.substr(0, 500);
        EXPECT_NE(linted.out.find(message), std::string::npos) << linted.out.substr(0, 500);
    }
}

// Content models in every shape the library walks recursively, in the internal subset and in an
// external DTD: one past the limit is a limit hit, not a stack overflow, and the lint run goes on
// to the next file with its SARIF log whole; at the limit, the model is used.
struct ContentModel {
    const char* name;
    std::string (*model)(std::size_t particles);
};

void PrintTo(const ContentModel& model, std::ostream* out) { *out << model.name; }

constexpr std::size_t kContentModelLimit = 10000;

const ContentModel kContentModels[] = {
    // a,a,...: a particle and a sequence node for each.
    {"sequence", [](std::size_t n) { return "(a" + repeat(",a", n / 2 - 1) + ")"; }},
    {"choice", [](std::size_t n) { return "(a" + repeat("|a", n / 2 - 2) + ")*"; }},
    {"mixed", [](std::size_t n) { return "(#PCDATA" + repeat("|a", n / 2 - 2) + ")*"; }},
    // ((((a)*)*)*)*: one repetition per level, and one particle.
    {"nested", [](std::size_t n) { return repeat("(", n - 1) + "a" + repeat(")*", n - 1); }},
};

class ContentModelLimit : public ::testing::TestWithParam<ContentModel> {};

TEST_P(ContentModelLimit, OnePastTheLimitIsRefusedAndTheRunGoesOn)
{
    const std::string dir = makeDir(scratchDir() + "/model-" + GetParam().name);
    const std::string atts = "<!ATTLIST math xmlns CDATA #FIXED \"http://www.w3.org/1998/Math/MathML\">";
    const std::string body = "<math/>\n";
    const std::string huge = "<!ELEMENT math " + GetParam().model(50000) + "><!ELEMENT a EMPTY>" + atts;
    const std::string internal = writeFile(dir + "/internal.xml", "<!DOCTYPE math [" + huge + "]>\n" + body);
    writeFile(dir + "/m.dtd", huge);
    const std::string external = writeFile(dir + "/external.xml", "<!DOCTYPE math SYSTEM \"m.dtd\">\n" + body);
    const std::string good =
        writeFile(dir + "/good.xml", kMathOpen + "<apply><eq/><ci>x</ci><cn>1</cn></apply></math>\n");
    const std::string message = "An element's content model has more particles than the limit of 10000";

    for (const std::string& path : {internal, external}) {
        const RunResult checked = check(path);
        EXPECT_EQ(checked.status, 1);
        EXPECT_NE(checked.err.find("Fatal Error at file "), std::string::npos) << checked.err.substr(0, 300);
        EXPECT_NE(checked.err.find("Message: " + message + "\n"), std::string::npos) << checked.err.substr(0, 300);
    }
    const RunResult linted = lint({"--format", "sarif", internal, external, good});
    EXPECT_EQ(linted.status, 1);
    ASSERT_EQ(linted.out.empty() ? '\0' : linted.out.back(), '\n');
    std::size_t limits = 0;
    for (std::size_t at = linted.out.find("xml-limit"); at != std::string::npos;
         at = linted.out.find("xml-limit", at + 1))
        ++limits;
    EXPECT_GE(limits, 2U);
    EXPECT_NE(linted.out.find(message), std::string::npos);
    EXPECT_NE(linted.out.find("\"results\""), std::string::npos);

    const std::string fits =
        writeFile(dir + "/fits.xml", "<!DOCTYPE math [<!ELEMENT math " + GetParam().model(kContentModelLimit) +
                                         "><!ELEMENT a EMPTY>" + atts + "]>\n" + body);
    const RunResult fitting = check(fits);
    EXPECT_EQ(fitting.err.find(message), std::string::npos) << fitting.err.substr(0, 300);
    EXPECT_EQ(lint({fits}).err, "");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ContentModelLimit, ::testing::ValuesIn(kContentModels),
                         [](const ::testing::TestParamInfo<ContentModel>& info) {
                             return std::string(info.param.name);
                         });

// Content models well inside the particle limit whose automaton grows with the power of their size
// (each group after the repetition doubles it), in the internal subset or an external DTD. With 18
// groups the library took seconds and some 100 MB to build it; the limit refuses them before that,
// in both programs. Models as large but unambiguous, and the MathML DTD, are used as before.
struct AmbiguousModel {
    const char* name;
    std::string model;
    bool external;
};

void PrintTo(const AmbiguousModel& model, std::ostream* out) { *out << model.name; }

constexpr std::size_t kGroups = 18;

const AmbiguousModel kAmbiguousModels[] = {
    {"repeated", "((a|b)*,a" + repeat(",(a|b)", kGroups) + ")", false},
    {"at_least_once", "((a|b)+,a" + repeat(",(a|b)", kGroups) + ")", false},
    {"nested_groups", "((a|b)*,a," + repeat("((a|b),", kGroups - 1) + "(a|b)" + repeat(")", kGroups), false},
    {"three_names", "((a|b|c)*,a" + repeat(",(a|b|c)", kGroups) + ")", false},
    {"external_dtd", "((a|b)*,a" + repeat(",(a|b)", kGroups) + ")", true},
};

class AmbiguousContentModel : public ::testing::TestWithParam<AmbiguousModel> {};

TEST_P(AmbiguousContentModel, IsRefusedByItsOwnLimitInBothPrograms)
{
    const std::string dir = makeDir(scratchDir() + "/ambiguous-" + GetParam().name);
    const std::string declarations = "<!ELEMENT math " + GetParam().model +
                                     "><!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ELEMENT c EMPTY>"
                                     "<!ATTLIST math xmlns CDATA #FIXED \"http://www.w3.org/1998/Math/MathML\">";
    std::string doctype = "<!DOCTYPE math [" + declarations + "]>\n";
    if (GetParam().external) {
        writeFile(dir + "/m.dtd", declarations);
        doctype = "<!DOCTYPE math SYSTEM \"m.dtd\">\n";
    }
    const std::string path =
        writeFile(dir + "/doc.xml", doctype + "<math>" + repeat("<a/>", kGroups + 1) + "</math>\n");
    const std::string message = "An element's content model is too ambiguous: the automaton to validate it would pass "
                                "the limit of 4194304 entries";
    RunOptions options;
    options.timeoutSeconds = 60;

    const RunResult checked = check({path}, options);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("Fatal Error at file "), std::string::npos) << checked.err.substr(0, 300);
    EXPECT_NE(checked.err.find("Message: " + message + "\n"), std::string::npos) << checked.err.substr(0, 300);
    const RunResult linted = lint({"--format", "json", path}, options);
    EXPECT_EQ(linted.status, 1);
    EXPECT_NE(linted.out.find("\"rule\":\"xml-limit\""), std::string::npos) << linted.out.substr(0, 500);
    EXPECT_NE(linted.out.find(message), std::string::npos) << linted.out.substr(0, 500);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AmbiguousContentModel, ::testing::ValuesIn(kAmbiguousModels),
                         [](const ::testing::TestParamInfo<AmbiguousModel>& info) {
                             return std::string(info.param.name);
                         });

// Large models whose automaton grows in proportion to their size are used, however large: a sequence
// of 3,000 different elements (unambiguous, and past the limit's size), and 1,000 optional copies of
// one element (ambiguous, but each state is a suffix of the sequence, and building them takes the
// square of its size in steps).
TEST(AmbiguousContentModel, LargeUnambiguousModelsAreUsed)
{
    const std::string dir = makeDir(scratchDir() + "/unambiguous");
    std::string names;
    std::string declarations;
    std::string children;
    for (std::size_t i = 0; i < 3000; ++i) {
        const std::string name = "e" + std::to_string(i);
        names += (i == 0 ? "" : ",") + name;
        declarations += "<!ELEMENT " + name + " EMPTY>";
        children += "<" + name + "/>";
    }
    const std::string atts = "<!ATTLIST m xmlns CDATA #FIXED \"http://www.w3.org/1998/Math/MathML\">";
    const std::string distinct =
        writeFile(dir + "/distinct.xml",
                  "<!DOCTYPE m [<!ELEMENT m (" + names + ")>" + declarations + atts + "]>\n<m>" + children + "</m>\n");
    const std::string optional = writeFile(
        dir + "/optional.xml", "<!DOCTYPE m [<!ELEMENT m (e0?" + repeat(",e0?", 999) + ")><!ELEMENT e0 EMPTY>" + atts +
                                   "]>\n<m>" + repeat("<e0/>", 1000) + "</m>\n");
    for (const std::string& path : {distinct, optional}) {
        const RunResult checked = check(path);
        EXPECT_EQ(checked.status, 0) << checked.err.substr(0, 300);
        EXPECT_EQ(checked.err, "");
        const RunResult linted = lint({path});
        EXPECT_EQ(linted.status, 0) << linted.out.substr(0, 300);
        EXPECT_EQ(linted.err, "");
    }
}

// A named pipe in the place of an external DTD or entity would wait for a writer forever.
TEST(ExternalEntity, APipeIsRefusedNotWaitedFor)
{
    const std::string dir = makeDir(scratchDir() + "/pipes");
    const struct {
        const char* file;
        std::string document;
    } cases[] = {
        {"f.ent", "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY ext SYSTEM \"f.ent\">]>\n<r>&ext;</r>\n"},
        {"d.dtd", "<!DOCTYPE r SYSTEM \"d.dtd\">\n<r/>\n"},
    };
    for (const auto& item : cases) {
        const std::string pipe = dir + "/" + item.file;
        ::unlink(pipe.c_str());
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        const std::string path = writeFile(pipe + ".xml", item.document);
        const std::string message =
            "External DTD or entity \"" + std::string(item.file) + "\" is not read: it is not a regular file.";
        RunOptions options;
        options.timeoutSeconds = 20;

        const RunResult checked = check({path}, options);
        EXPECT_EQ(checked.status, 1);
        EXPECT_NE(checked.err.find("   Message: " + message + "\n"), std::string::npos) << checked.err;
        const RunResult linted = lint({path}, options);
        EXPECT_EQ(linted.status, 1);
        EXPECT_NE(linted.out.find(message + " [xml-fatal]"), std::string::npos) << linted.out;
    }
}

// The name of a file is its bytes: one that is not UTF-8 is checked like any other, and so are the
// files beside it that it refers to; the report may show the name lossily.
TEST(AwkwardPath, NamesThatAreNotUtf8AreOpenedByTheirBytes)
{
    std::string declarations = "<!ATTLIST math xmlns CDATA #FIXED \"http://www.w3.org/1998/Math/MathML\">";
    for (const char* name : {"math", "apply", "eq", "ci", "cn"})
        declarations += std::string("<!ELEMENT ") + name + " ANY>";
    const std::string document =
        "<!DOCTYPE math [" + declarations + "<!ENTITY eq SYSTEM \"eq.ent\">]>\n" + kMathOpen + "&eq;</math>\n";
    const std::string plainDir = makeDir(scratchDir() + "/utf8");
    const std::string dir = makeDir(scratchDir() + "/latin1 \xFF");
    for (const std::string& where : {plainDir, dir})
        writeFile(where + "/eq.ent", "<apply><eq/><ci>x</ci><cn>1,5</cn></apply>");
    const std::string plain = writeFile(plainDir + "/plain.xml", document);
    const std::string latin1 = writeFile(dir + "/caf\xE9.xml", document);

    const RunResult expected = check(plain);
    ASSERT_EQ(expected.status, 1);
    ASSERT_NE(expected.err.find("Invalid number in cn argument"), std::string::npos) << expected.err;
    const RunResult checked = check(latin1);
    EXPECT_EQ(checked.status, expected.status);
    EXPECT_EQ(checked.out, expected.out);
    EXPECT_EQ(checked.err, expected.err);

    // The equation comes from the entity beside the document, which is where the finding points.
    const RunResult linted = lint({"--format", "json", latin1});
    EXPECT_EQ(linted.status, 1);
    EXPECT_NE(linted.out.find("\"file\":\"" + scratchDir() + "/latin1 \uFFFD/eq.ent\""), std::string::npos)
        << linted.out;
    EXPECT_NE(linted.out.find("\"rule\":\"cn-token\""), std::string::npos) << linted.out;
}

// An argument that names an existing file or directory is that, even when it reads as a URL.
TEST(AwkwardPath, AnExistingPathIsNeverTakenForAUrl)
{
    const std::string dir = makeDir(makeDir(scratchDir() + "/url-like") + "/file:");
    writeFile(dir + "/p1.xml", kMathOpen + "<apply><eq/><ci>x</ci><cn>1,5</cn></apply></math>\n");
    RunOptions options;
    options.workingDirectory = scratchDir() + "/url-like";

    const RunResult linted = lint({"file:"}, options);
    EXPECT_EQ(linted.status, 1);
    EXPECT_NE(linted.out.find("file:/p1.xml:1:"), std::string::npos) << linted.out << linted.err;
    EXPECT_NE(linted.out.find("[cn-token]"), std::string::npos) << linted.out;
    const RunResult checked = check({"file:/p1.xml"}, options);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("Invalid number in cn argument"), std::string::npos) << checked.err;
}

TEST(AwkwardPath, SpacesAndNonAsciiCharactersReachTheParserAndTheReport)
{
    const std::string dir = scratchDir() + "/with spaces ü";
    ::mkdir(dir.c_str(), 0755);

    const std::string good =
        writeFile(dir + "/équation α.xml", kMathOpen + "<apply><eq/><ci>x</ci><cn>1</cn></apply></math>\n");
    const RunResult passed = check(good);
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(passed.out, "Math element 1:\n");
    EXPECT_EQ(passed.err, "");

    const std::string broken = writeFile(dir + "/broken ß.xml", kMathOpen + "<apply>\n");
    const RunResult failed = check(broken);
    EXPECT_EQ(failed.status, 1);
    const std::string where = "Fatal Error at file \"" + broken + "\", line 2, column ";
    EXPECT_EQ(failed.err.substr(0, where.size()), where) << failed.err;
}

// Through a pipe the document's size is not known beforehand; the allowance for text follows
// the bytes read. Plain text beyond the fixed allowance passes, as it does from a file.
TEST(StandardInput, TextBeyondTheFixedAllowanceThroughAPipePasses)
{
    const std::string paragraph = "<p>" + std::string(4093, 't') + "</p>\n";
    const std::size_t paragraphs = kCharacterAllowance / 4093 + 16;
    RunOptions options;
    options.input = "<doc>\n" + repeat(paragraph, paragraphs) + kMathOpen +
                    "<apply><eq/><ci>x</ci><cn>1</cn></apply></math>\n</doc>\n";
    ASSERT_GT(paragraphs * 4093, kCharacterAllowance);

    const RunResult result = check({"/dev/stdin"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Math element 1:\n");
    EXPECT_EQ(result.err.substr(0, 2000), "");
}

// A blow-up through a pipe meets the same budget, counted from the same bytes, as from a file.
TEST(StandardInput, BlowUpThroughAPipeStopsWhereItStopsFromAFile)
{
    const std::string text = "<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ENTITY a \"" + std::string(10000, 'x') +
                             "\">]>\n<r>" + repeat("&a;", 10000) + "</r>\n";
    const std::string path = writeFile(scratchDir() + "/blowup-piped.xml", text);
    RunOptions options;
    options.input = text;

    const RunResult fromFile = check(path);
    const RunResult fromPipe = check({"/dev/stdin"}, options);
    EXPECT_EQ(fromPipe.status, 1);
    const std::string fileWhere = "Fatal Error at file \"" + path + "\"";
    ASSERT_EQ(fromFile.err.substr(0, fileWhere.size()), fileWhere) << fromFile.err;
    EXPECT_EQ(fromPipe.err, "Fatal Error at file \"/dev/stdin\"" + fromFile.err.substr(fileWhere.size()));
}

// Output that is lost fails the run, whatever the run found, and says so on standard error.
struct LostOutput {
    const char* name;
    const char* document; // nullptr: no argument at all, so the usage text is the output
    const char* reportBefore;
};

void PrintTo(const LostOutput& lost, std::ostream* out) { *out << lost.name; }

const char kWriteError[] = "Error writing to standard output: No space left on device\n";

const LostOutput kLostOutputs[] = {
    {"headers", "<apply><eq/><ci>x</ci><cn>1</cn></apply>", ""},
    {"equation", "<apply><eq/><ci>x</ci></apply>",
     "An error ocurred while processing the MathML\n**Invalid Equation Error**\n"
     "  Message: Second argument is missing or incompatible with an \"eq\" operator\n  Invalid MathML code:\n"},
    {"usage", nullptr, ""},
};

class FullOutput : public ::testing::TestWithParam<LostOutput> {};

TEST_P(FullOutput, FailsTheRunWithAMessage)
{
    std::vector<std::string> args;
    if (GetParam().document != nullptr)
        args.push_back(writeFile(scratchDir() + "/lost-" + GetParam().name + ".xml",
                                 kMathOpen + GetParam().document + "</math>\n"));
    RunOptions options;
    options.outputPath = "/dev/full";

    const RunResult result = check(args, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(GetParam().reportBefore) + kWriteError);
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullOutput, ::testing::ValuesIn(kLostOutputs),
                         [](const ::testing::TestParamInfo<LostOutput>& info) { return std::string(info.param.name); });

// ---- names quoted by many findings ----

// 2,000 findings below one 20 KB name: each quoted it whole, in its path or message, and the output
// and the memory grew with the name times the findings (40 MB here, gigabytes at 100 KB and 20,000).
struct QuotedName {
    const char* name;
    std::string (*document)(const std::string& name, const std::string& equations);
};

const QuotedName kQuotedNames[] = {
    {"ancestor_in_paths",
     [](const std::string& name, const std::string& equations) {
         return "<" + name + "><math xmlns='http://www.w3.org/1998/Math/MathML'>" + equations + "</math></" + name +
                ">";
     }},
    {"component_in_messages",
     [](const std::string& name, const std::string& equations) {
         return "<model xmlns='http://www.cellml.org/cellml/1.0#' name='m'><component name='" + name +
                "'><math xmlns='http://www.w3.org/1998/Math/MathML'>" + equations + "</math></component></model>";
     }},
};

void PrintTo(const QuotedName& c, std::ostream* out) { *out << c.name; }

class QuotedNames : public ::testing::TestWithParam<QuotedName> {};

TEST_P(QuotedNames, OutputGrowsWithTheFindingsNotWithTheName)
{
    const std::string name(20000, 'n');
    const std::string path = writeFile(scratchDir() + "/quoted-" + std::string(GetParam().name) + ".xml",
                                       GetParam().document(name, repeat("<apply><eq/><ci>v</ci></apply>", 2000)));
    const RunResult result = lint({"--format", "json", path});
    EXPECT_EQ(result.status, 1) << result.err;
    const auto lines = static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
    EXPECT_GT(lines, 2000U) << result.err;
    EXPECT_LT(result.out.size(), lines * 1024);
    EXPECT_NE(result.out.find(std::string(253, 'n') + "\u2026"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shapes, QuotedNames, ::testing::ValuesIn(kQuotedNames),
                         [](const ::testing::TestParamInfo<QuotedName>& info) { return std::string(info.param.name); });

// tarnwick's messages are fixed: they quote a name whole.
TEST(QuotedNames, TarnwickQuotesWhole)
{
    const std::string name(20000, 'n');
    const std::string path =
        writeFile(scratchDir() + "/quoted-tarnwick.xml", "<math xmlns='http://www.w3.org/1998/Math/MathML'><apply><eq/>"
                                                         "<ci>a</ci><apply><" +
                                                             name + "/><ci>b</ci></apply></apply></math>\n");
    const RunResult result = check(path);
    EXPECT_NE(result.out.find("Invalid operator \"" + name + "\"") +
                  result.err.find("Invalid operator \"" + name + "\""),
              2 * std::string::npos);
}

#if !defined(TARNWICK_SANITIZED)
// Memory that runs out while a document is checked is reported as such, never as a parse error of the
// document. Left out of the sanitizer builds, whose shadow memory a cap on the address space forbids.
TEST(OutOfMemory, ReportedAsSuchWithTheFile)
{
    const std::string path = writeFile(scratchDir() + "/out-of-memory.xml",
                                       "<math xmlns='http://www.w3.org/1998/Math/MathML'>" +
                                           repeat("<apply><eq/><ci>x</ci></apply>", 100000) + "</math>");
    const RunResult result =
        runProgram("/bin/sh", {"-c", "ulimit -v 100000 && exec \"$0\" -j 1 \"$1\"", TARNWICK_LINT_BINARY, path},
                   TARNWICK_SCRATCH_DIR);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("tarnwick-lint: out of memory"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("xml-fatal"), std::string::npos);
}
#endif

} // namespace
