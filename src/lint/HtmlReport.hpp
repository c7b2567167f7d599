// One self-contained HTML page: an overview first (totals, a chart per rule, the files worst first), then each
// file's findings with their excerpts and equations drawn. The overview needs every count, so the page is written at
// the end; what it holds per finding is bounded (kShownInFull).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Report.hpp"

namespace tarnwick::lint {

// Of each rule in each file, the findings shown in full (excerpt and drawn equation); the rest are counted. The
// engine draws as many (FileChecker::setDrawPerRule).
inline constexpr std::size_t kShownInFull = 5;
// Past this much of findings shown in full, the page only counts the rest: it stays one that a browser opens.
inline constexpr std::size_t kFullBytes = std::size_t{8} << 20U;

class HtmlReporter : public Reporter {
public:
    HtmlReporter(ReportStyle style, std::ostream& out) : fStyle(std::move(style)), fOut(out) {}
    void file(const Target& target, const std::vector<Finding>& findings) override;
    void end(const Summary& summary) override;

private:
    struct FileRow {
        std::string display;
        std::size_t errors = 0, warnings = 0, infos = 0, hidden = 0, order = 0;
        std::size_t total() const { return errors + warnings + infos + hidden; }
    };
    struct RuleCount {
        std::size_t count = 0;
        Severity severity = Severity::Info; // the most severe met
    };

    void writeHead();
    void writeOverview(const Summary& summary);
    void writeChart();

    ReportStyle fStyle;
    std::ostream& fOut;
    std::string fSections; // every file's findings, in the order of the run
    std::vector<FileRow> fFiles;
    std::map<std::string, RuleCount> fRules;
    std::map<std::string, std::size_t> fProfiles;
};

// "2026-12-18 06:00:00 UTC".
std::string utcTime(long long seconds);

} // namespace tarnwick::lint
