// The lint command's parts around the per-file check: ordered parallel delivery, source excerpts, file URIs,
// the summary line and the colour decision.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <xercesc/util/PlatformUtils.hpp>

#include "FileChecker.hpp"
#include "HtmlReport.hpp"
#include "LintSession.hpp"
#include "Options.hpp"
#include "Report.hpp"
#include "Runner.hpp"
#include "SourceExcerpt.hpp"

namespace tarnwick::lint {
namespace {

// -- runInOrder --

// Every front end may run sessions on several threads at once (the Python package does): each has its own
// settings and checkers, and they find what one alone finds.
TEST(LintSession, RunsAtOnceFindWhatOneFinds)
{
    xercesc::XMLPlatformUtils::Initialize();
    const auto lint = [] {
        LintSession session({}, TARNWICK_SOURCE_DIR);
        session.discover({TARNWICK_SOURCE_DIR "/tests/e2e/lint", TARNWICK_SOURCE_DIR "/examples"});
        std::vector<std::string> lines;
        session.run(2, [&lines](const Target&, std::vector<Finding>& findings) {
            for (const Finding& finding : findings)
                lines.push_back(finding.file + ":" + std::to_string(finding.at.line) + " " + finding.rule);
        });
        return lines;
    };
    const std::vector<std::string> alone = lint();
    EXPECT_GT(alone.size(), 10U);
    std::vector<std::string> first, second;
    std::thread other([&] { first = lint(); });
    second = lint();
    other.join();
    EXPECT_EQ(first, alone);
    EXPECT_EQ(second, alone);
    xercesc::XMLPlatformUtils::Terminate();
}

// A finding whose message names the file it came from.
std::vector<Finding> findingFor(std::size_t index)
{
    Finding finding;
    finding.message = std::to_string(index);
    return {finding};
}

TEST(RunInOrder, DeliversEveryFileOnceInOrderWithBoundedLookahead)
{
    for (const unsigned jobs : {1U, 2U, 4U, 16U}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        constexpr std::size_t kCount = 300;
        constexpr std::size_t kWindow = 8;
        std::atomic<std::size_t> started{0};
        std::atomic<std::size_t> delivered{0};
        std::atomic<std::size_t> checkers{0};
        std::atomic<std::size_t> furthestAhead{0};
        std::vector<std::size_t> order;

        const CheckerFactory factory = [&]() -> CheckFunction {
            ++checkers;
            auto random = std::make_shared<std::minstd_rand>(static_cast<unsigned>(checkers.load()));
            return [&, random](std::size_t index) {
                ++started;
                const std::size_t ahead = index - std::min(index, delivered.load());
                for (std::size_t seen = furthestAhead.load(); ahead > seen;)
                    furthestAhead.compare_exchange_weak(seen, ahead);
                // Uneven work so that later files often finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((*random)() % 400));
                return findingFor(index);
            };
        };
        RunCallbacks callbacks;
        callbacks.deliver = [&](std::size_t index, std::vector<Finding>& findings) {
            ASSERT_EQ(findings.size(), 1U);
            EXPECT_EQ(findings[0].message, std::to_string(index));
            order.push_back(index);
            ++delivered;
        };
        runInOrder(kCount, jobs, factory, callbacks, kWindow);

        ASSERT_EQ(order.size(), kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            ASSERT_EQ(order[i], i);
        EXPECT_EQ(started.load(), kCount);
        EXPECT_EQ(checkers.load(), std::min<std::size_t>({jobs, maxThreads(), kCount})) << "one checker per thread";
        // The runner counts a file as delivered just before handing it over, hence at most kWindow, not less.
        EXPECT_LE(furthestAhead.load(), kWindow) << "a worker ran past the window";
    }
}

TEST(RunInOrder, AFailedDeliveryStopsTheWorkersAndPassesUp)
{
    std::atomic<std::size_t> checked{0};
    const CheckerFactory factory = [&]() -> CheckFunction {
        return [&](std::size_t index) {
            ++checked;
            return findingFor(index);
        };
    };
    RunCallbacks callbacks;
    callbacks.deliver = [](std::size_t index, std::vector<Finding>&) {
        if (index == 5)
            throw std::runtime_error("disk full");
    };
    EXPECT_THROW(runInOrder(10000, 4, factory, callbacks, 16), std::runtime_error);
    EXPECT_LT(checked.load(), 100U) << "the workers went on after the failure";
}

TEST(RunInOrder, AFailedCheckPassesUpAtItsTurn)
{
    std::vector<std::size_t> delivered;
    const CheckerFactory factory = []() -> CheckFunction {
        return [](std::size_t index) {
            if (index == 3)
                throw std::runtime_error("bad file");
            return findingFor(index);
        };
    };
    RunCallbacks callbacks;
    callbacks.deliver = [&](std::size_t index, std::vector<Finding>&) { delivered.push_back(index); };
    EXPECT_THROW(runInOrder(20, 3, factory, callbacks), std::runtime_error);
    EXPECT_EQ(delivered, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(RunInOrder, ReportsProgressWhileWaiting)
{
    std::atomic<bool> release{false};
    const CheckerFactory factory = [&]() -> CheckFunction {
        return [&](std::size_t index) {
            while (index == 0 && !release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::vector<Finding>{};
        };
    };
    std::size_t calls = 0;
    std::size_t lastDone = 0;
    RunCallbacks callbacks;
    callbacks.deliver = [](std::size_t, std::vector<Finding>&) {};
    callbacks.tick = 5;
    callbacks.waiting = [&](std::size_t done, std::size_t) {
        lastDone = done;
        if (++calls == 3)
            release = true;
    };
    runInOrder(2, 2, factory, callbacks);
    EXPECT_GE(calls, 3U);
    EXPECT_LE(lastDone, 2U);
}

const CheckerFactory kQuickChecks = []() -> CheckFunction { return findingFor; };

// With more workers than cores the window is full most of the time. A delivery makes room for one file: waking
// every waiting worker for it made each file cost a context switch per worker (64 workers: 8 s for 20,000 files).
TEST(RunInOrder, ADeliveryWakesOnlyTheWorkerItMakesRoomFor)
{
    constexpr std::size_t kCount = 2000;
    const unsigned jobs = maxThreads();
    RunCallbacks callbacks;
    // A slow delivery keeps the window full.
    callbacks.deliver = [](std::size_t, std::vector<Finding>&) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    };
    const RunStats stats = runInOrder(kCount, jobs, kQuickChecks, callbacks, jobs);
    EXPECT_EQ(stats.threads, jobs);
    EXPECT_GT(stats.roomWaits, kCount / 2) << "the workers never waited: the test shows nothing";
    EXPECT_LE(stats.idleWakeups, stats.roomWaits / 10) << stats.roomWaits << " waits";
}

// -j asks for at most that many threads: never more than the files, nor than a few per core.
TEST(RunInOrder, StartsNoMoreThreadsThanFilesOrTheCap)
{
    constexpr std::size_t kCount = 64;
    ASSERT_GE(maxThreads(), kThreadsPerCore);
    for (const unsigned jobs : {1U, 2U, maxThreads(), maxThreads() + 1, 2000U, 999999U}) {
        std::vector<std::size_t> order;
        RunCallbacks callbacks;
        callbacks.deliver = [&order](std::size_t index, std::vector<Finding>&) { order.push_back(index); };
        const RunStats stats = runInOrder(kCount, jobs, kQuickChecks, callbacks);
        EXPECT_EQ(stats.threads, std::min<std::size_t>({jobs, maxThreads(), kCount})) << "-j " << jobs;
        EXPECT_EQ(order.size(), kCount) << "-j " << jobs;
    }
}

// A thread that cannot start (too many threads for the system, no memory for its stack) loses nothing: the run goes
// on with those that did start, or on the calling thread, and says so once.
TEST(RunInOrder, GoesOnWithTheThreadsThatStarted)
{
    constexpr std::size_t kCount = 500;
    constexpr unsigned kJobs = 4;
    for (const unsigned startable : {0U, 1U, 3U, 4U}) {
        SCOPED_TRACE(std::to_string(startable) + " threads can start");
        unsigned attempts = 0;
        const ThreadStarter starter = [&](std::function<void()> work) {
            if (attempts++ >= startable)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        };
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<std::size_t> onCaller{0};
        const CheckerFactory factory = [&]() -> CheckFunction {
            return [&](std::size_t index) {
                onCaller += std::this_thread::get_id() == caller ? 1 : 0;
                return findingFor(index);
            };
        };
        std::vector<std::size_t> order;
        std::vector<std::string> notes;
        RunCallbacks callbacks;
        callbacks.deliver = [&](std::size_t index, std::vector<Finding>& findings) {
            ASSERT_EQ(findings.size(), 1U);
            EXPECT_EQ(findings[0].message, std::to_string(index));
            order.push_back(index);
        };
        callbacks.fewerThreads = [&](unsigned started, unsigned wanted, const std::string& reason) {
            notes.push_back(std::to_string(started) + " of " + std::to_string(wanted) + ": " + reason);
        };
        const RunStats stats = runInOrder(kCount, kJobs, factory, callbacks, 0, starter);
        EXPECT_EQ(stats.threads, startable);
        ASSERT_EQ(order.size(), kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            ASSERT_EQ(order[i], i);
        EXPECT_EQ(onCaller.load(), startable == 0 ? kCount : 0);
        if (startable < kJobs)
            EXPECT_EQ(notes, (std::vector<std::string>{
                                 std::to_string(startable) + " of 4: " +
                                 std::make_error_code(std::errc::resource_unavailable_try_again).message()}));
        else
            EXPECT_TRUE(notes.empty());
    }
}

// -- readExcerpts --

struct ExcerptCase {
    const char* name;
    std::string file;
    Position at;
    bool found;
    std::string text;
    std::string caret;
};

class Excerpts : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(Excerpts, ShowTheLineWithTheCaretUnderTheColumn)
{
    const ExcerptCase& c = GetParam();
    std::istringstream in(c.file);
    const auto excerpts = readExcerpts(in, {c.at});
    ASSERT_EQ(excerpts.size(), 1U);
    ASSERT_EQ(excerpts[0].has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(excerpts[0]->text, c.text);
        EXPECT_EQ(excerpts[0]->caret, c.caret);
    }
}

const std::string kLong = std::string(300, 'a') + "<cn>x</cn>" + std::string(300, 'b');

INSTANTIATE_TEST_SUITE_P(
    Lines, Excerpts,
    ::testing::Values(ExcerptCase{"second", "<a>\n  <b/>\n</a>\n", {2, 3}, true, "  <b/>", "  "},
                      ExcerptCase{"tabs_kept_in_caret", "<a>\n\t\t<b/>\n", {2, 3}, true, "\t\t<b/>", "\t\t"},
                      ExcerptCase{"crlf", "<a>\r\n<b/>\r\n<c/>\r\n", {3, 1}, true, "<c/>", ""},
                      ExcerptCase{"lone_cr", "<a>\r<b/>\r<c/>", {2, 2}, true, "<b/>", " "},
                      ExcerptCase{"byte_order_mark_is_no_column", "\xEF\xBB\xBF<a/>", {1, 2}, true, "<a/>", " "},
                      // "é" is one code unit, "𝑥" (four bytes) two: columns count UTF-16 code units.
                      ExcerptCase{"multibyte",
                                  "<ci>\xC3\xA9</ci><ci>\xF0\x9D\x91\xA5</ci><b/>",
                                  {1, 22},
                                  true,
                                  "<ci>\xC3\xA9</ci><ci>\xF0\x9D\x91\xA5</ci><b/>",
                                  std::string(20, ' ')},
                      ExcerptCase{"column_past_the_end", "<a>\n<b", {2, 4}, true, "<b", "   "},
                      ExcerptCase{
                          "controls_shown_as_question_marks", "<a>\x1b[31m</a>", {1, 1}, true, "<a>?[31m</a>", ""},
                      ExcerptCase{"long_line_windowed",
                                  kLong,
                                  {1, 301},
                                  true,
                                  "..." + std::string(80, 'a') + "<cn>x</cn>" + std::string(70, 'b') + "...",
                                  std::string(83, ' ')},
                      ExcerptCase{"long_line_start", kLong, {1, 5}, true, std::string(160, 'a') + "...", "    "},
                      ExcerptCase{"line_past_the_end", "<a/>\n", {3, 1}, false, "", ""},
                      ExcerptCase{"no_line", "<a/>\n", {0, 0}, false, "", ""},
                      ExcerptCase{"utf16_is_not_shown", std::string("<\0a\0/\0>\0", 8), {1, 1}, false, "", ""}),
    [](const ::testing::TestParamInfo<ExcerptCase>& info) { return std::string(info.param.name); });

TEST(Excerpts, ManyPositionsInAnyOrderInOnePass)
{
    std::istringstream in("<a>\n<b/><c/>\n<d/>\n");
    const auto excerpts = readExcerpts(in, {{3, 1}, {2, 5}, {2, 1}, {0, 0}, {1, 1}});
    ASSERT_EQ(excerpts.size(), 5U);
    EXPECT_EQ(excerpts[0]->text, "<d/>");
    EXPECT_EQ(excerpts[1]->text, "<b/><c/>");
    EXPECT_EQ(excerpts[1]->caret, "    ");
    EXPECT_EQ(excerpts[2]->caret, "");
    EXPECT_FALSE(excerpts[3]);
    EXPECT_EQ(excerpts[4]->text, "<a>");
}

// The XML library's transcoders, for the excerpts of files in other encodings than UTF-8.
class XercesSession {
public:
    XercesSession() { xercesc::XMLPlatformUtils::Initialize(); }
    ~XercesSession() { xercesc::XMLPlatformUtils::Terminate(); }
    XercesSession(const XercesSession&) = delete;
    XercesSession& operator=(const XercesSession&) = delete;
};

std::optional<Excerpt> excerptOf(const std::string& file, Position at, std::optional<bool> xml11 = std::nullopt)
{
    std::istringstream in(file);
    auto excerpts = readExcerpts(in, {at}, xml11);
    return excerpts.at(0);
}

// XML 1.1 ends lines also at NEL, U+2028 and CR NEL, as the parser counts them; XML 1.0 at none of those, where
// they are characters of a column each (shown as '?': a terminal could take NEL for a line end).
TEST(Excerpts, LineEndsAsTheDocumentsVersionHasThem)
{
    const std::string nel = "\xC2\x85";
    const std::string lineSeparator = "\xE2\x80\xA8";
    const std::string body = "<a>" + nel + "<b/>" + lineSeparator + "<c/>\r" + nel + "  <d/>\r\n<e/>";
    const std::string xml11 = "<?xml version=\"1.1\"?>\n" + body;
    std::optional<Excerpt> excerpt = excerptOf(xml11, {5, 3});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "  <d/>");
    EXPECT_EQ(excerpt->caret, "  ");
    excerpt = excerptOf(xml11, {4, 1});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "<c/>") << "CR NEL is one line end";
    excerpt = excerptOf(xml11, {6, 1});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "<e/>");

    const std::string xml10 = "<?xml version='1.0'?>\n" + body;
    excerpt = excerptOf(xml10, {2, 9});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "<a>?<b/>?<c/>");
    EXPECT_EQ(excerpt->caret, std::string(8, ' '));
    excerpt = excerptOf(xml10, {3, 3});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "?  <d/>");
    EXPECT_FALSE(excerptOf(xml10, {5, 1})) << "a line past the end";

    // An external entity is read with its document's version, whatever its own text declaration says.
    excerpt = excerptOf(body, {2, 1}, true);
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "<b/>");
    EXPECT_EQ(excerptOf(body, {1, 1}, false)->text, "<a>?<b/>?<c/>");
}

// Another encoding than UTF-8 is transcoded, so that the excerpt is UTF-8 and the caret stands under the column.
TEST(Excerpts, TranscodedFromTheDeclaredOrDetectedEncoding)
{
    const XercesSession session;
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<ci>\xE9t\xE9</ci><cn>\xB5</cn>";
    std::optional<Excerpt> excerpt = excerptOf(latin1, {2, 14});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "<ci>\xC3\xA9t\xC3\xA9</ci><cn>\xC2\xB5</cn>");
    EXPECT_EQ(excerpt->caret, std::string(13, ' '));

    // UTF-16 with a byte order mark, a character outside the basic plane (two columns) on the line.
    const std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<ci>\U0001D465</ci><cn>x</cn>";
    std::string utf16le;
    for (const char16_t unit : text) {
        utf16le += static_cast<char>(unit & 0xFF);
        utf16le += static_cast<char>(unit >> 8);
    }
    excerpt = excerptOf(utf16le, {2, 12});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "<ci>\xF0\x9D\x91\xA5</ci><cn>x</cn>");
    EXPECT_EQ(excerpt->caret, std::string(10, ' '));

    // An encoding the library does not know shows nothing rather than bytes in the wrong encoding.
    EXPECT_FALSE(excerptOf("<?xml version='1.0' encoding='x-no-such-encoding'?>\n<a/>", {2, 1}));
    // Bytes that are not UTF-8 in a UTF-8 file are U+FFFD, one column each as the parser's count goes on.
    excerpt = excerptOf("<a>\xFF\xC3<b/>", {1, 6});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text, "<a>\xEF\xBF\xBD\xEF\xBF\xBD<b/>");
    EXPECT_EQ(excerpt->caret, std::string(5, ' '));
}

TEST(Excerpts, LongLinesInOtherEncodingsStayInTheirWindow)
{
    const XercesSession session;
    // Lines longer than a block of the reader, the position far along one of them.
    const std::string line(100000, '\xE9');
    const std::string file = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + line + "\n" + line + "<b/>\n";
    const std::optional<Excerpt> excerpt = excerptOf(file, {3, 100001});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(excerpt->text.substr(0, 5), "...\xC3\xA9") << "only the window: no whole line";
    EXPECT_EQ(excerpt->text.substr(excerpt->text.size() - 4), "<b/>");
    EXPECT_LE(excerpt->text.size(), 2 * kExcerptWidth + 3);
    EXPECT_EQ(excerpt->caret.size(), kExcerptWidth / 2 + 3);
}

// -- terminal text --

TEST(Shown, ControlCharactersAndBadBytesCannotSteerATerminal)
{
    EXPECT_EQ(shown("plain \"text\"\twith a tab"), "plain \"text\"\twith a tab");
    EXPECT_EQ(shown("\x1B]0;title\x07\x1B[2J\r\n\x7F"), "\\x1B]0;title\\x07\\x1B[2J\\x0D\\x0A\\x7F");
    EXPECT_EQ(shown("C1: \xC2\x9B"
                    "31m, NEL \xC2\x85, U+2028 \xE2\x80\xA8"),
              "C1: \\x9B31m, NEL \\x85, U+2028 \\u2028");
    EXPECT_EQ(shown("caf\xC3\xA9 \xF0\x9D\x91\xA5"), "caf\xC3\xA9 \xF0\x9D\x91\xA5");
    EXPECT_EQ(shown("raw \x9B byte"), "raw \xEF\xBF\xBD byte") << "not UTF-8: U+FFFD, as in JSON";
}

// The text format escapes every line it writes, file names and messages too; JSON and SARIF escape by their own
// rules.
TEST(TextReport, EscapesControlCharactersInNamesAndMessages)
{
    Target target;
    target.path = "/nonexistent/odd\x1B[31m.xml";
    target.display = "odd\x1B[31m.xml";
    Finding finding;
    finding.file = target.display;
    finding.at = {3, 4};
    finding.rule = "xml-error";
    finding.message = "attribute 'title' has value '\x1B]0;pwned\x07' that does not match";
    std::ostringstream out;
    const std::unique_ptr<Reporter> reporter = makeReporter(Format::Text, ReportStyle{}, out);
    reporter->file(target, {finding});
    reporter->end({1, 1, 1});
    EXPECT_EQ(out.str(),
              "odd\\x1B[31m.xml:3:4: error: attribute 'title' has value '\\x1B]0;pwned\\x07' that does not match "
              "[xml-error]\n1 finding in 1 of 1 file\n");
}

// The HTML page: the first findings of each rule in each file in full, the rest counted; hidden findings only with
// --show-suppressed, and marked; the file sections worst first in the overview.
TEST(HtmlReport, ShowsTheFirstOfEachRuleAndCountsTheRest)
{
    const auto findingsOf = [](const std::string& file, std::size_t count, const char* rule) {
        std::vector<Finding> list(count);
        for (std::size_t i = 0; i < count; ++i) {
            list[i].file = file;
            list[i].at = {static_cast<std::uint32_t>(i + 1), 1};
            list[i].rule = rule;
            list[i].message = "message " + std::to_string(i);
        }
        return list;
    };
    std::vector<Finding> mild = findingsOf("mild.xml", 1, "cn-token");
    std::vector<Finding> bad = findingsOf("bad.xml", tarnwick::lint::kShownInFull + 2, "cn-token");
    bad.front().disposition = tarnwick::lint::Disposition::Suppressed;
    bad.front().justification = "kept <b>on purpose</b>";
    for (const bool showSuppressed : {false, true}) {
        ReportStyle style;
        style.showSuppressed = showSuppressed;
        std::ostringstream out;
        const std::unique_ptr<Reporter> reporter = makeReporter(Format::Html, style, out);
        reporter->file(Target{"mild.xml", "mild.xml", {}, false}, mild);
        reporter->file(Target{"bad.xml", "bad.xml", {}, false}, bad);
        reporter->end({2, 2, 1 + tarnwick::lint::kShownInFull + 1, 0, 0, 1});
        const std::string page = out.str();
        std::size_t full = 0;
        for (std::size_t at = page.find("<li class=\"finding"); at != std::string::npos;
             at = page.find("<li class=\"finding", at + 1))
            ++full;
        EXPECT_EQ(full, 1 + tarnwick::lint::kShownInFull);
        EXPECT_NE(page.find(showSuppressed ? ">2 more of <a" : ">1 more of <a"), std::string::npos);
        EXPECT_EQ(page.find("suppressed: kept &lt;b&gt;on purpose&lt;/b&gt;") != std::string::npos, showSuppressed);
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        // Worst first: bad.xml (the second file, section 1) heads the table of files.
        const std::size_t files = page.find("Files, worst first");
        EXPECT_LT(page.find("href=\"#file-1\"", files), page.find("href=\"#file-0\"", files));
    }
}

// A finding in an external entity file shows that file's line, JSON names the equation's file apart, and SARIF
// annotates each place in its own file.
TEST(Reports, PlacesInEntityFilesNameTheirFile)
{
    const std::string dir = testing::TempDir() + "/entity-report";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/doc.xml") << "<r>\n<apply>&rhs;</apply>\n</r>\n";
    std::ofstream(dir + "/rhs.ent") << "<!-- rhs -->\n  <cn>1,5</cn>\n";
    Target target{dir + "/doc.xml", "m/doc.xml", {}, true};
    Finding finding;
    finding.file = "m/rhs.ent";
    finding.source = dir + "/rhs.ent";
    finding.at = {2, 3};
    finding.equation = {2, 1};
    finding.equationFile = "m/doc.xml";
    finding.rule = "cn-token";
    finding.message = "Invalid number in cn argument";
    finding.path = "/r[1]/apply[1]/cn[1]";
    Finding inDocument = finding;
    inDocument.file = "m/doc.xml";
    inDocument.source.clear();
    inDocument.at = {2, 8};

    std::ostringstream text;
    makeReporter(Format::Text, ReportStyle{}, text)->file(target, {finding, inDocument});
    EXPECT_EQ(text.str(), "m/rhs.ent:2:3: error: Invalid number in cn argument [cn-token]\n"
                          "    2 |   <cn>1,5</cn>\n"
                          "      |   ^\n"
                          "m/doc.xml:2:8: error: Invalid number in cn argument [cn-token]\n"
                          "    2 | <apply>&rhs;</apply>\n"
                          "      |        ^\n");

    std::ostringstream json;
    makeReporter(Format::Json, ReportStyle{}, json)->file(target, {finding});
    EXPECT_EQ(json.str(),
              "{\"file\":\"m/rhs.ent\",\"line\":2,\"column\":3,\"rule\":\"cn-token\",\"severity\":\"error\","
              "\"message\":\"Invalid number in cn argument\",\"path\":\"/r[1]/apply[1]/cn[1]\","
              "\"equation\":{\"file\":\"m/doc.xml\",\"line\":2,\"column\":1},\"profile\":null}\n");

    std::ostringstream sarif;
    ReportStyle style;
    style.workingDirectory = dir;
    const std::unique_ptr<Reporter> reporter = makeReporter(Format::Sarif, style, sarif);
    reporter->begin();
    reporter->file(target, {finding});
    reporter->end({});
    const std::string log = sarif.str();
    const std::size_t related = log.find("\"relatedLocations\"");
    ASSERT_NE(related, std::string::npos);
    EXPECT_NE(log.rfind("\"uri\": \"rhs.ent\"", related), std::string::npos) << log;
    EXPECT_NE(log.find("\"uri\": \"doc.xml\"", related), std::string::npos) << log;
}

// -- artifactUri, summaryLine, useColor --

TEST(ArtifactUri, RelativeBelowTheWorkingDirectoryElseAbsolute)
{
    const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"models/a.xml", "models/a.xml"},
        {"./models/../models/./a.xml", "models/a.xml"},
        {"/work/repo/models/a.xml", "models/a.xml"},
        {"../other/a.xml", "file:///work/other/a.xml"},
        {"/tmp/a b#1%.xml", "file:///tmp/a%20b%231%25.xml"},
        {"mod\xC3\xA8les/x~y_z-1.xml", "mod%C3%A8les/x~y_z-1.xml"},
        {"/work/repository/a.xml", "file:///work/repository/a.xml"},
        {"-", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artifactUri(c.path, "/work/repo"), c.uri) << c.path;
    EXPECT_EQ(artifactUri("a.xml", "/"), "a.xml");
}

TEST(SummaryLine, CountsInSingularAndPlural)
{
    EXPECT_EQ(summaryLine({1, 1, 1}), "1 finding in 1 of 1 file");
    EXPECT_EQ(summaryLine({412, 3, 7}), "7 findings in 3 of 412 files");
    EXPECT_EQ(summaryLine({0, 0, 0}), "0 findings in 0 of 0 files");
    EXPECT_EQ(summaryLine({2, 1, 1}), "1 finding in 1 of 2 files");
}

TEST(UseColor, AutoNeedsATerminalAndNoNoColor)
{
    EXPECT_TRUE(useColor(ColorMode::Auto, true, nullptr, "xterm"));
    EXPECT_TRUE(useColor(ColorMode::Auto, true, "", nullptr)) << "an empty NO_COLOR does not count";
    EXPECT_FALSE(useColor(ColorMode::Auto, true, "1", "xterm"));
    EXPECT_FALSE(useColor(ColorMode::Auto, true, nullptr, "dumb"));
    EXPECT_FALSE(useColor(ColorMode::Auto, false, nullptr, "xterm"));
    EXPECT_TRUE(useColor(ColorMode::Always, false, "1", "dumb"));
    EXPECT_FALSE(useColor(ColorMode::Never, true, nullptr, "xterm"));
}

// -- documentation --

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RuleDocs, EveryRuleIsInTheGuideTableAndTheManualPage)
{
    const std::string guide = readAll(TARNWICK_SOURCE_DIR "/docs/lint.md");
    const std::string page = readAll(TARNWICK_SOURCE_DIR "/man/tarnwick-lint.1");
    ASSERT_FALSE(guide.empty());
    ASSERT_FALSE(page.empty());
    for (const RuleDoc& rule : allRules()) {
        EXPECT_NE(guide.find("| `" + rule.id + "` |"), std::string::npos) << rule.id << " is not in docs/lint.md";
        std::string roff;
        for (const char c : rule.id)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find("\n.B " + roff + "\n"), std::string::npos) << rule.id << " is not in tarnwick-lint.1";
    }
}

} // namespace
} // namespace tarnwick::lint
