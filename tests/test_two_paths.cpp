// tarnwick decides on the stream and reports on the DOM; with TARNWICK_REPORT_PATH_ONLY set it takes
// the DOM's path alone. Both runs must print the same bytes on both streams and exit alike, for every
// end-to-end case, every document of the corpus and a few thousand documents made here by mutating
// small seeds with the fuzzer's dictionary: parse errors, validity errors, warnings, limits, broken
// rules, names beyond the BMP. Where the stream decides alone, it must count the math elements the
// report's path lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Corpus.hpp"
#include "RunProgram.hpp"
#include "SplitMix.hpp"
#include "StreamCheck.hpp"
#include "XercesSession.hpp"

using tarnwick::testing::readFile;
using tarnwick::testing::runProgram;
using tarnwick::testing::RunResult;

namespace {

const bool gRegistered = tarnwick::testing::registerXercesSession();

const std::string& scratch()
{
    static const std::string dir = tarnwick::testing::processScratchDir(TARNWICK_SCRATCH_DIR, "two-paths");
    return dir;
}

RunResult runTarnwick(const std::vector<std::string>& args, bool reportPathOnly)
{
    if (reportPathOnly)
        ::setenv("TARNWICK_REPORT_PATH_ONLY", "1", 1);
    // A document that hits the entity limit is parsed to the limit twice when the stream decides;
    // the sanitizer build takes minutes for that.
    RunResult result = runProgram(TARNWICK_BINARY, args, scratch(), 540);
    ::unsetenv("TARNWICK_REPORT_PATH_ONLY");
    return result;
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Both runs alike; `shown` names the input in failures. Returns the report path's run.
RunResult expectSamePaths(const std::vector<std::string>& args, const std::string& shown)
{
    const RunResult decided = runTarnwick(args, false);
    RunResult reported = runTarnwick(args, true);
    EXPECT_FALSE(decided.timedOut || reported.timedOut) << shown;
    EXPECT_EQ(decided.signal, 0) << shown;
    EXPECT_EQ(reported.signal, 0) << shown;
    EXPECT_EQ(decided.status, reported.status) << shown;
    EXPECT_EQ(decided.out, reported.out) << shown;
    EXPECT_EQ(decided.err, reported.err) << shown;
    return reported;
}

// The run's paths alike, and the stream's own verdict consistent with the report's run: a pass on
// the stream is a clean pass with as many math elements; the math elements it saw pass before a
// failure all come before the one the report fails. Returns the report path's status, or 2 when the
// stream passed the file.
int expectSameForFile(const std::string& path, const std::string& shown)
{
    const RunResult reported = expectSamePaths({path}, shown);
    const tarnwick::StreamVerdict verdict = tarnwick::decideOnStream(path.c_str());
    const std::size_t headers = countOf(reported.out, "Math element ");
    if (!verdict.passed) {
        // (A parse error after the broken rule leaves no header at all.)
        if (verdict.maths > 0 && headers > 0) {
            EXPECT_EQ(reported.status, 1) << shown;
            EXPECT_LT(verdict.maths, headers) << shown;
        }
        return reported.status;
    }
    EXPECT_EQ(reported.status, 0) << shown;
    EXPECT_EQ(reported.err, "") << shown;
    EXPECT_EQ(headers, verdict.maths) << shown;
    return 2;
}

// ---- end-to-end cases and the corpus ----

struct Case {
    std::string name;
    std::vector<std::string> args;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Every case of the end-to-end cases files, with its arguments as the golden tests expand them.
std::vector<Case> endToEndCases()
{
    std::vector<Case> cases;
    std::set<std::string> names;
    for (const char* folder : {"driver", "validator", "hostile"}) {
        const std::string dir = std::string(TARNWICK_E2E_DIR) + "/" + folder;
        std::istringstream lines(readFile(dir + "/cases.txt"));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            const std::size_t first = line.find('|');
            const std::size_t second = line.find('|', first + 1);
            if (first == std::string::npos || second == std::string::npos)
                continue;
            std::string name = line.substr(0, first);
            name.erase(name.find_last_not_of(' ') + 1);
            std::vector<std::string> args;
            std::istringstream words(line.substr(second + 1));
            for (std::string word; words >> word;) {
                for (std::size_t at = word.find("@DIR@"); at != std::string::npos; at = word.find("@DIR@"))
                    word.replace(at, 5, dir);
                args.push_back(word);
            }
            cases.push_back({tarnwick::testing::uniqueTestName(std::string(folder) + "_" + name, names), args});
        }
    }
    return cases;
}

std::vector<Case> corpusCases()
{
    std::vector<Case> cases;
    std::set<std::string> names;
    for (const auto& document : tarnwick::testing::corpusDocuments(TARNWICK_CORPUS_DIR))
        cases.push_back({tarnwick::testing::uniqueTestName(document.path, names),
                         {std::string(TARNWICK_CORPUS_DIR) + "/" + document.path}});
    if (cases.empty())
        cases.push_back({"absent", {}});
    return cases;
}

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, BothPathsPrintTheSame)
{
    const Case& c = GetParam();
    if (c.args.size() == 1 && std::filesystem::is_regular_file(c.args[0]))
        expectSameForFile(c.args[0], c.name);
    else
        expectSamePaths(c.args, c.name);
}

class Corpus : public ::testing::TestWithParam<Case> {};

TEST_P(Corpus, BothPathsPrintTheSame)
{
    if (GetParam().args.empty())
        GTEST_SKIP() << "no corpus at " << TARNWICK_CORPUS_DIR;
    expectSameForFile(GetParam().args[0], GetParam().name);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(endToEndCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Documents, Corpus, ::testing::ValuesIn(corpusCases()), caseName);

// The compact tree keeps its names from one math element to the next while they are few: a math
// element whose own name is the first past that many must still be checked, and fail as on the DOM.
TEST(KeptNames, AMathElementPastTheLimitIsChecked)
{
    std::string fillers;
    for (int i = 1; i < 2048; ++i)
        fillers += "<f" + std::to_string(i) + "/>";
    const std::string ns = "\"http://www.w3.org/1998/Math/MathML\"";
    const std::string path = scratch() + "/kept-names.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<doc xmlns:m=" << ns << "><m:math>" << fillers << "</m:math><math xmlns=" << ns
            << "><apply><eq/><ci>x</ci></apply>" << fillers << "<g/></math></doc>\n";
    }
    EXPECT_EQ(expectSameForFile(path, path), 1);
}

// ---- generated documents ----

// The fuzzer's dictionary: one quoted token a line, with \" \\ and \xNN escapes.
std::vector<std::string> dictionary()
{
    std::vector<std::string> tokens;
    std::istringstream lines(readFile(TARNWICK_FUZZ_DICT));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (open == std::string::npos || close <= open)
            continue;
        std::string token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                token += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close) {
                token += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                token += line[++i];
            }
        }
        tokens.push_back(token);
    }
    return tokens;
}

const char kMathOpen[] = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";

// Small documents to mutate: the validator's fixtures, and a few written here for what the fixtures
// hold little of (a DTD with defaults and IDs, entities, names beyond the BMP, nested math, prefixes).
std::vector<std::string> seeds()
{
    std::vector<std::string> seeds;
    for (const char* folder : {"driver", "validator"}) {
        const std::string dir = std::string(TARNWICK_E2E_DIR) + "/" + folder;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() == ".xml" && entry.file_size() < 16384)
                files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        for (const std::string& file : files)
            seeds.push_back(readFile(file));
    }
    const std::string math = kMathOpen;
    seeds.push_back("<?xml version=\"1.0\"?>\n<!DOCTYPE model [\n<!ELEMENT model ANY>\n<!ATTLIST model id ID "
                    "#IMPLIED>\n<!ENTITY x \"<ci>x</ci>\">\n<!ENTITY one \"1\">\n]>\n<model id=\"m\">" +
                    math + "<apply><eq/>&x;<apply><plus/><cn>&one;</cn><ci>y</ci></apply></apply></math></model>\n");
    seeds.push_back("<\U00010000doc>" + math +
                    "<apply><eq/><ci>a</ci><cn>2</cn></apply></math><\U00010001 "
                    "\U00010002=\"\U0001F600\"/></\U00010000doc>\n");
    seeds.push_back("<doc>" + math + "<apply><eq/><ci>v</ci><apply><diff/><bvar><ci>t</ci></bvar><ci>v</ci></apply>" +
                    "</apply><apply><eq/><ci>w</ci><piecewise><piece><cn>1</cn><apply><lt/><ci>v</ci><cn>0</cn>" +
                    "</apply></piece><otherwise><cn>0</cn></otherwise></piecewise></apply></math><p>" + math +
                    "<apply><eq/><ci>z</ci><apply><root/><degree><cn>3</cn></degree><ci>v</ci></apply></apply>" +
                    "</math></p></doc>\n");
    // One element type under several prefixes, and none: the names as written, as either path reads them.
    seeds.push_back(
        "<doc xmlns:m=\"http://www.w3.org/1998/Math/MathML\" xmlns:n=\"http://www.w3.org/1998/Math/MathML\">"
        "<m:math><m:apply><n:eq/><m:ci>a</m:ci><n:ci>b</n:ci></m:apply><n:apply><m:eq/>"
        "<ci xmlns=\"http://www.w3.org/1998/Math/MathML\">c</ci><m:cn>1</m:cn></n:apply></m:math>" +
        math + "<apply><eq/><ci>d</ci><m:ci>e</m:ci></apply></math></doc>\n");
    return seeds;
}

// One mutation of `text`: a token of the dictionary put in, a span taken out or doubled, an empty
// element renamed, a piece of content put after a tag, or a byte changed. Most of the later ones
// keep the document well-formed, so that the rules and the validity checks get their share.
const char kNestedMath[] =
    "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><eq/><ci>q</ci><cn>1</cn></apply></math>";

void mutate(std::string& text, tarnwick::SplitMix& random, const std::vector<std::string>& tokens)
{
    static const char* const kEmpty[] = {"eq",  "plus", "minus", "times", "divide", "power", "root", "sin",
                                         "exp", "diff", "pi",    "true",  "lt",     "and",   "ci",   "math"};
    static const char* const kContent[] = {"<ci>y</ci>",
                                           "<cn> 2.5e-3 </cn>",
                                           "<pi/>",
                                           "<apply><plus/><ci>a</ci><cn>1</cn></apply>",
                                           "<apply><sin/></apply>",
                                           "<cn>1,5</cn>",
                                           "<ci>\U00010000</ci>",
                                           "<ci>x<!-- c --></ci>",
                                           "<ci><![CDATA[x]]></ci>",
                                           "<bvar><ci>t</ci></bvar>",
                                           "<piecewise><otherwise><cn>0</cn></otherwise></piecewise>",
                                           kNestedMath,
                                           "<m:ci xmlns:m=\"http://www.w3.org/1998/Math/MathML\">z</m:ci>",
                                           "<undeclared/>",
                                           "<ci>&#x10000;</ci>",
                                           "<?pi data?>"};
    const std::size_t at = random.below(static_cast<unsigned>(text.size() + 1));
    switch (random.below(8)) {
    case 0:
        if (!tokens.empty())
            text.insert(at, tokens[random.below(static_cast<unsigned>(tokens.size()))]);
        break;
    case 1:
        text.erase(at, 1 + random.below(16));
        break;
    case 2:
        text.insert(at, text.substr(at, 1 + random.below(48)));
        break;
    case 3:
    case 4: {
        // The next empty element takes another name.
        const std::size_t end = text.find("/>", at);
        const std::size_t open = end == std::string::npos ? end : text.rfind('<', end);
        if (open == std::string::npos || open < at || text.find(' ', open) < end)
            break;
        text.replace(open + 1, end - open - 1, random.pick(kEmpty));
        break;
    }
    case 5:
    case 6: {
        // After the end of some tag inside the document element.
        const std::size_t close = text.find('>', at);
        if (close != std::string::npos && close + 1 < text.size())
            text.insert(close + 1, random.pick(kContent));
        break;
    }
    default:
        if (at < text.size())
            text[at] = static_cast<char>(random.next());
    }
}

#ifndef TARNWICK_GENERATED_SHARDS
#define TARNWICK_GENERATED_SHARDS 24
#endif
constexpr std::size_t kShards = TARNWICK_GENERATED_SHARDS;
constexpr std::size_t kPerShard = 100;

class Generated : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Generated, BothPathsPrintTheSame)
{
    static const std::vector<std::string> bases = seeds();
    static const std::vector<std::string> tokens = dictionary();
    ASSERT_FALSE(bases.empty());
    ASSERT_FALSE(tokens.empty());
    // Passed on the stream, passed on the report's path only, failed.
    std::size_t verdicts[3] = {};
    for (std::size_t i = 0; i < kPerShard; ++i) {
        const std::size_t index = GetParam() * kPerShard + i;
        tarnwick::SplitMix random(0x7a2c1u + index);
        std::string text = bases[random.below(static_cast<unsigned>(bases.size()))];
        // A few in ten kept as they are or changed once: most of those still parse.
        const std::size_t mutations = random.below(10) < 3 ? random.below(2) : 1 + random.below(4);
        for (std::size_t m = 0; m < mutations; ++m)
            mutate(text, random, tokens);
        const std::string path = scratch() + "/generated-" + std::to_string(index) + ".xml";
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        const int verdict = expectSameForFile(path, "generated document " + std::to_string(index) + ":\n" + text);
        ++verdicts[verdict == 2 ? 0 : verdict == 0 ? 1 : 2];
        if (!HasFailure())
            std::filesystem::remove(path);
    }
    std::cout << "passed on the stream " << verdicts[0] << ", on the report's path " << verdicts[1] << ", failed "
              << verdicts[2] << "\n";
    // Both paths run on part of every shard.
    EXPECT_GT(verdicts[0], 0u);
    EXPECT_GT(verdicts[2], 0u);
}

INSTANTIATE_TEST_SUITE_P(Mutations, Generated, ::testing::Range<std::size_t>(0, kShards));

} // namespace
