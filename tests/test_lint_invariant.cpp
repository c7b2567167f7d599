// The lint engine against tarnwick itself, document by document, over the real-world documents
// beside the project and every end-to-end fixture: where tarnwick fails an equation, the engine's
// first finding carries its message; where tarnwick passes, the engine finds nothing; where tarnwick
// fails the parse, the engine's first finding is the same problem at the same line and column.
// The same documents also show that every element of the engine's trees sits at its start tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <xercesc/util/PlatformUtils.hpp>

#include "Corpus.hpp"
#include "FileChecker.hpp"
#include "LintTestText.hpp"
#include "RunProgram.hpp"
#include "TreeBuilder.hpp"

using tarnwick::MathNode;
using tarnwick::lint::FileChecker;
using tarnwick::lint::Finding;
using tarnwick::lint::Position;
using tarnwick::testing::readFile;
using tarnwick::testing::runProgram;

namespace tarnwick::lint {
void PrintTo(const Position& p, std::ostream* out) { *out << p.line << ":" << p.column; }
} // namespace tarnwick::lint

namespace {

// The tally of findings over every document run, printed once at the end.
struct Tally {
    std::size_t files = 0, filesWithFindings = 0;
    std::map<std::string, std::size_t> perRule;
};
Tally gTally;

class XercesSession : public ::testing::Environment {
public:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
    void TearDown() override
    {
        xercesc::XMLPlatformUtils::Terminate();
        if (gTally.files < 2)
            return;
        std::size_t findings = 0;
        std::ostringstream rules;
        for (const auto& [rule, count] : gTally.perRule) {
            rules << "  " << rule << ": " << count << "\n";
            findings += count;
        }
        std::cout << "lint engine: " << findings << " findings in " << gTally.filesWithFindings << " of "
                  << gTally.files << " files\n"
                  << rules.str();
    }
};
const bool gRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new XercesSession);
    return true;
}();

struct Document {
    std::string path; // absolute; empty when there is nothing to run
    std::string name;
};

void PrintTo(const Document& d, std::ostream* out) { *out << (d.path.empty() ? "(none)" : d.path); }

// Every document of the corpus index.
std::vector<Document> corpusDocuments()
{
    std::vector<Document> documents;
    std::set<std::string> names;
    for (const tarnwick::testing::CorpusDocument& document : tarnwick::testing::corpusDocuments(TARNWICK_CORPUS_DIR))
        documents.push_back({std::string(TARNWICK_CORPUS_DIR) + "/" + document.path,
                             tarnwick::testing::uniqueTestName(document.path, names)});
    if (documents.empty())
        documents.push_back({"", "absent"});
    return documents;
}

// Every .xml file in the end-to-end fixture folders.
std::vector<Document> fixtureDocuments()
{
    std::vector<Document> documents;
    std::set<std::string> names;
    for (const char* folder : {"driver", "validator", "hostile"}) {
        const std::string dir = std::string(TARNWICK_E2E_DIR) + "/" + folder;
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.path().extension() == ".xml")
                files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            std::string path = dir;
            path += "/" + file;
            std::string shown = folder;
            shown += "/" + file;
            documents.push_back({path, tarnwick::testing::uniqueTestName(shown, names)});
        }
    }
    return documents;
}

std::string summary(const std::vector<Finding>& findings)
{
    std::ostringstream out;
    for (const Finding& f : findings)
        out << "  " << f.at.line << ":" << f.at.column << " [" << f.rule << "] " << f.message << " " << f.path << "\n";
    return out.str();
}

std::vector<Finding> lintFile(const std::string& path)
{
    // The invariant holds under tarnwick's own rules; CellML models get other rules under auto.
    FileChecker checker;
    checker.setProfile(tarnwick::lint::Profile::Core);
    std::vector<Finding> findings = checker.check(path, path);
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    ++gTally.files;
    gTally.filesWithFindings += findings.empty() ? 0 : 1;
    for (const Finding& finding : findings)
        ++gTally.perRule[finding.rule];
    return findings;
}

void expectSameVerdict(const std::string& path)
{
    const auto tarnwick = runProgram(TARNWICK_BINARY, {path}, TARNWICK_SCRATCH_DIR);
    ASSERT_FALSE(tarnwick.timedOut);
    ASSERT_EQ(tarnwick.signal, 0);
    const std::vector<Finding> findings = lintFile(path);
    const std::string context = "tarnwick said:\n" + tarnwick.err + "lint found:\n" + summary(findings);

    if (tarnwick.status == 0) {
        EXPECT_TRUE(findings.empty()) << context;
        return;
    }
    ASSERT_FALSE(findings.empty()) << context;
    const Finding& first = findings.front();

    static const std::regex parseReport(
        R"(^(Fatal )?Error at file "[^"\n]*", line ([0-9]+), column ([0-9]+)\n   Message: ([^\n]*)\n)");
    static const std::regex parseException("^An error occured during parsing\n   Message: ([^\n]*)\n");
    static const std::regex contentFailure(
        "^An error ocurred while processing the MathML\n\\*\\*[^\n]*\\*\\*\n  Message: ([^\n]*)\n");
    std::smatch match;
    if (std::regex_search(tarnwick.err, match, parseReport)) {
        if (match[1].matched)
            EXPECT_TRUE(first.rule == "xml-fatal" || first.rule == "xml-limit") << context;
        else
            EXPECT_EQ(first.rule, "xml-error") << context;
        EXPECT_EQ(first.at, (Position{static_cast<std::uint32_t>(std::stoul(match[2])),
                                      static_cast<std::uint32_t>(std::stoul(match[3]))}))
            << context;
        EXPECT_EQ(first.message, match[4].str()) << context;
        // Nothing but the parse's problems.
        for (const Finding& finding : findings)
            EXPECT_EQ(finding.rule.rfind("xml-", 0), 0u) << context;
    } else if (std::regex_search(tarnwick.err, match, parseException)) {
        EXPECT_EQ(first.rule, "xml-fatal") << context;
        EXPECT_EQ(first.message, match[1].str()) << context;
    } else if (std::regex_search(tarnwick.err, match, contentFailure)) {
        EXPECT_EQ(first.message, match[1].str()) << context;
        EXPECT_EQ(first.rule.rfind("xml-", 0), std::string::npos) << context;
        EXPECT_GT(first.at.line, 0u) << context;
        EXPECT_GT(first.equation.line, 0u) << context;
        EXPECT_EQ(first.path.rfind('/', 0), 0u) << context;
    } else {
        ADD_FAILURE() << "unexpected report from tarnwick\n" << context;
    }
}

// ---- every element where its start tag begins ----

class Elements : public tarnwick::lint::TreeBuilder {
public:
    using TreeBuilder::TreeBuilder;
    std::vector<std::pair<std::u16string, Position>> found;

protected:
    void built(const MathNode& math) override { collect(math); }

private:
    void collect(const MathNode& node)
    {
        if (node.kind != MathNode::Element)
            return;
        found.emplace_back(std::u16string(node.name), Position{node.line, node.column});
        for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling)
            collect(*child);
    }
};

void expectStartTagsInPlace(const std::string& path)
{
    const std::string bytes = readFile(path);
    // Documents in UTF-8 (with or without a declaration saying so) only: the text is read here as such.
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
        return;
    if (bytes.find("encoding=") != std::string::npos && bytes.find("encoding=\"UTF-8\"") == std::string::npos &&
        bytes.find("encoding='UTF-8'") == std::string::npos && bytes.find("encoding=\"utf-8\"") == std::string::npos)
        return;
    tarnwick::lint::LintReader reader;
    Elements elements(reader);
    reader.setContentHandler(&elements);
    reader.setLexicalHandler(&elements);
    reader.setErrorHandler(&elements);
    elements.begin(path);
    try {
        reader.parseFile(path.c_str());
    } catch (...) {
        return; // the verdict test covers it
    }
    elements.finish();
    reader.setContentHandler(nullptr);
    reader.setLexicalHandler(nullptr);
    reader.setErrorHandler(nullptr);
    // Every math element completed before any problem of the parse was built, and counts.
    const std::u16string text = tarnwick::lint::testing::fromUtf8(bytes);
    const tarnwick::lint::testing::LineIndex lines(text);
    std::size_t previous = 0;
    for (const auto& [name, at] : elements.found) {
        const std::size_t offset = lines.offsetOf(at);
        std::string shown;
        tarnwick::lint::appendUtf8(shown, name.data(), name.size());
        ASSERT_TRUE(tarnwick::lint::testing::startTagAt(text, offset, name))
            << "element " << shown << " at " << at.line << ":" << at.column;
        ASSERT_GE(offset, previous) << "element " << shown << " out of order";
        previous = offset + 1;
    }
}

class Corpus : public ::testing::TestWithParam<Document> {};

TEST_P(Corpus, SameVerdictAsTarnwick)
{
    if (GetParam().path.empty())
        GTEST_SKIP() << "no corpus at " << TARNWICK_CORPUS_DIR;
    expectSameVerdict(GetParam().path);
}

TEST_P(Corpus, ElementsAtTheirStartTags)
{
    if (GetParam().path.empty())
        GTEST_SKIP() << "no corpus at " << TARNWICK_CORPUS_DIR;
    expectStartTagsInPlace(GetParam().path);
}

class Fixtures : public ::testing::TestWithParam<Document> {};

TEST_P(Fixtures, SameVerdictAsTarnwick) { expectSameVerdict(GetParam().path); }

TEST_P(Fixtures, ElementsAtTheirStartTags) { expectStartTagsInPlace(GetParam().path); }

std::string documentName(const ::testing::TestParamInfo<Document>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Documents, Corpus, ::testing::ValuesIn(corpusDocuments()), documentName);
INSTANTIATE_TEST_SUITE_P(Documents, Fixtures, ::testing::ValuesIn(fixtureDocuments()), documentName);

} // namespace
