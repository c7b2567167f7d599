// The checker over real-world documents: every run ends with a status and a complete report.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Corpus.hpp"
#include "RunProgram.hpp"

using tarnwick::testing::CorpusDocument;
using tarnwick::testing::corpusDocuments;
using tarnwick::testing::runProgram;
using tarnwick::testing::uniqueTestName;

namespace {

// One test parameter. mathElements is the number of headers a run with status 0 must print, and
// the upper bound on headers when an equation fails.
struct Document {
    std::string path; // relative to the corpus folder; empty when there is no corpus
    int mathElements = 0;
    std::string name;
};

void PrintTo(const Document& d, std::ostream* out) { *out << (d.path.empty() ? "(no corpus)" : d.path); }

// Every document that INDEX.tsv lists.
std::vector<Document> loadIndex()
{
    std::vector<Document> documents;
    // GoogleTest needs distinct parameter names within a suite, so this one set is passed along
    // for the whole index.
    std::set<std::string> names;
    for (const CorpusDocument& document : corpusDocuments(TARNWICK_CORPUS_DIR))
        documents.push_back({document.path, document.mathElements, uniqueTestName(document.path, names)});
    // The placeholder keeps the suite from being empty; its empty path makes the test body skip
    // before it starts the program.
    if (documents.empty())
        documents.push_back({"", 0, "absent"});
    return documents;
}

// The number of "Math element N:" lines that open `out`, numbered from 1; `rest` gets what follows.
int countHeaders(const std::string& out, std::string& rest)
{
    int count = 0;
    std::size_t at = 0;
    // The number is part of the text compared, so a skipped or repeated header ends the count. For
    // "Math element 1:\nMath element 2:\n<apply/>" the count is 2 and rest is "<apply/>". At the
    // end of the text, compare sees an empty remainder, which differs from the header, and the
    // loop stops.
    for (;;) {
        const std::string header = "Math element " + std::to_string(count + 1) + ":\n";
        if (out.compare(at, header.size(), header) != 0)
            break;
        at += header.size();
        ++count;
    }
    rest = out.substr(at);
    return count;
}

class Corpus : public ::testing::TestWithParam<Document> {};

TEST_P(Corpus, EndsWithAStatusAndACompleteReport)
{
    const Document& document = GetParam();
    if (document.path.empty())
        GTEST_SKIP() << "no corpus at " << TARNWICK_CORPUS_DIR;

    const auto result =
        runProgram(TARNWICK_BINARY, {std::string(TARNWICK_CORPUS_DIR) + "/" + document.path}, TARNWICK_SCRATCH_DIR);
    // These three are assertions that end the test, because the report checks below rely on a
    // normal exit with status 0 or 1.
    ASSERT_FALSE(result.timedOut) << "timed out";
    ASSERT_EQ(result.signal, 0) << "ended by signal " << result.signal << "\nstderr:\n" << result.err;
    ASSERT_TRUE(result.status == 0 || result.status == 1) << "status " << result.status << "\nstderr:\n" << result.err;

    std::string printed;
    const int headers = countHeaders(result.out, printed);
    if (result.status == 0) {
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(printed, "");
        EXPECT_EQ(headers, document.mathElements);
        return;
    }

    // Group 1 captures the title and group 2 the optional last line. Both are read below, so a new
    // group must not shift their numbers.
    static const std::regex failureReport("An error ocurred while processing the MathML\n"
                                          "\\*\\*(Invalid Equation Error|DOM Modification Error|Unknown Error)\\*\\*\n"
                                          "  Message: [^\n]+\n"
                                          "(  Invalid MathML code:\n)?");
    static const std::regex parseReport("((Fatal )?Error at file \"[^\"\n]+\", line [0-9]+, column [0-9]+\n"
                                        "   Message: [^\n]*\n)+"
                                        "|An error occured during parsing\n   Message: [^\n]*\n");
    std::smatch report;
    if (std::regex_match(result.err, report, failureReport)) {
        // The header comes before the equation's failure, so at least one has been printed, and
        // headers for later elements may be absent.
        EXPECT_GE(headers, 1);
        EXPECT_LE(headers, document.mathElements);
        const bool content = report[1] == "Invalid Equation Error";
        EXPECT_EQ(report[2].matched, content) << result.err;
        if (content) {
            // The failing equation, printed whole after the last header.
            const std::string end = "</apply>\n";
            // rfind from position 0 can match only at the start, which makes it a prefix test. The
            // prefix leaves out the closing bracket so that attributes may follow the name.
            EXPECT_EQ(printed.rfind("<apply", 0), 0u) << result.out;
            // The size test comes first because the unsigned subtraction after it would wrap on
            // shorter output.
            EXPECT_TRUE(printed.size() > end.size() &&
                        printed.compare(printed.size() - end.size(), end.size(), end) == 0)
                << result.out;
        } else {
            EXPECT_EQ(printed, "");
        }
    } else {
        // A parse failure leaves standard output empty, without even a first header.
        EXPECT_TRUE(std::regex_match(result.err, parseReport)) << "stderr was:\n" << result.err;
        EXPECT_EQ(result.out, "");
    }
}

std::string documentName(const ::testing::TestParamInfo<Document>& info) { return info.param.name; }

// loadIndex runs while tests are being registered, before any test body.
INSTANTIATE_TEST_SUITE_P(Documents, Corpus, ::testing::ValuesIn(loadIndex()), documentName);

} // namespace
