// The text format; colours as clang uses them: bold location and message, red "error:", green caret.
#include "TextReport.hpp"

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "SourceExcerpt.hpp"

namespace tarnwick::lint {

namespace {

constexpr char kBold[] = "\x1b[1m";
constexpr char kRed[] = "\x1b[1;31m";
constexpr char kGreen[] = "\x1b[1;32m";
constexpr char kReset[] = "\x1b[0m";
constexpr std::size_t kGutter = 5; // width of the line number column

// Read back from regular files only: a pipe or a FIFO was drained by the check, and opening a FIFO again
// could wait for a writer for good.
std::vector<std::optional<Excerpt>> excerptsOf(const Target& target, const std::vector<Finding>& findings)
{
    std::vector<Position> positions;
    positions.reserve(findings.size());
    bool any = false;
    for (const Finding& finding : findings) {
        positions.push_back(finding.at);
        any = any || finding.at.line > 0;
    }
    struct stat info {};
    if (!any || target.path == "-" || !target.checkable || ::stat(target.path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return std::vector<std::optional<Excerpt>>(findings.size());
    std::ifstream in(target.path, std::ios::binary);
    if (!in)
        return std::vector<std::optional<Excerpt>>(findings.size());
    return readExcerpts(in, positions);
}

} // namespace

void TextReporter::file(const Target& target, const std::vector<Finding>& findings)
{
    if (fStyle.quiet || findings.empty())
        return;
    const std::vector<std::optional<Excerpt>> excerpts = excerptsOf(target, findings);
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& finding = findings[i];
        fOut << paint(kBold) << finding.file << ':';
        if (finding.at.line > 0) {
            fOut << finding.at.line << ':';
            if (finding.at.column > 0)
                fOut << finding.at.column << ':';
        }
        fOut << ' ' << paint(kRed) << severityName(finding.severity) << ':' << paint(kReset) << ' ' << paint(kBold)
             << finding.message << " [" << finding.rule << ']' << paint(kReset) << '\n';
        if (const std::optional<Excerpt>& excerpt = excerpts[i]) {
            const std::string number = std::to_string(finding.at.line);
            const std::size_t width = std::max(kGutter, number.size());
            fOut << std::string(width - number.size(), ' ') << number << " | " << excerpt->text << '\n';
            fOut << std::string(width, ' ') << " | " << excerpt->caret << paint(kGreen) << '^' << paint(kReset) << '\n';
        }
    }
}

void TextReporter::end(const Summary& summary) { fOut << summaryLine(summary) << '\n'; }

} // namespace tarnwick::lint
