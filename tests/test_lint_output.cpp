// The lint command's parts around the per-file check: ordered parallel delivery, source excerpts, file URIs,
// the summary line and the colour decision.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "FileChecker.hpp"
#include "Options.hpp"
#include "Report.hpp"
#include "Runner.hpp"
#include "SourceExcerpt.hpp"

namespace tarnwick::lint {
namespace {

// -- runInOrder --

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
        EXPECT_EQ(checkers.load(), std::min<std::size_t>(jobs, kCount)) << "one checker per thread";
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

TEST(RuleDocs, EveryRuleIsInTheReadmeTableAndTheManualPage)
{
    const std::string readme = readAll(TARNWICK_SOURCE_DIR "/README.md");
    const std::string page = readAll(TARNWICK_SOURCE_DIR "/man/tarnwick-lint.1");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(page.empty());
    for (const RuleDoc& rule : allRules()) {
        EXPECT_NE(readme.find("| `" + rule.id + "` |"), std::string::npos) << rule.id << " is not in README.md";
        std::string roff;
        for (const char c : rule.id)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find("\n.B " + roff + "\n"), std::string::npos) << rule.id << " is not in tarnwick-lint.1";
    }
}

} // namespace
} // namespace tarnwick::lint
