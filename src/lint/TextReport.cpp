// The text format; colours as clang uses them: bold location and message, red "error:", green caret.
#include "TextReport.hpp"

#include <sys/stat.h>

#include <algorithm>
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
bool openRegular(const std::string& path, std::ifstream& in)
{
    struct stat info {};
    if (path.empty() || path == "-" || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    in.open(path, std::ios::binary);
    return static_cast<bool>(in);
}

} // namespace

std::vector<std::optional<Excerpt>> excerptsOf(const Target& target, const std::vector<Finding>& findings)
{
    std::vector<std::optional<Excerpt>> excerpts(findings.size());
    if (!target.checkable)
        return excerpts;
    std::vector<std::string> sources; // each once, the document ("") first
    for (const Finding& finding : findings) {
        if (finding.at.line > 0 && std::find(sources.begin(), sources.end(), finding.source) == sources.end())
            sources.push_back(finding.source);
    }
    std::sort(sources.begin(), sources.end());
    std::optional<bool> xml11;
    for (const std::string& source : sources) {
        if (!source.empty() && !xml11) {
            std::ifstream document;
            if (openRegular(target.path, document))
                xml11 = declaresXml11(document);
        }
        std::ifstream in;
        if (!openRegular(source.empty() ? target.path : source, in))
            continue;
        std::vector<Position> positions;
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < findings.size(); ++i) {
            if (findings[i].source == source) {
                positions.push_back(findings[i].at);
                indices.push_back(i);
            }
        }
        std::vector<std::optional<Excerpt>> read = readExcerpts(in, positions, source.empty() ? std::nullopt : xml11);
        for (std::size_t i = 0; i < indices.size(); ++i)
            excerpts[indices[i]] = std::move(read[i]);
    }
    return excerpts;
}

std::string findingLine(const Finding& finding, bool color)
{
    const auto paint = [color](const char* code) { return color ? code : ""; };
    std::string line = paint(kBold) + shown(finding.file) + ':';
    if (finding.at.line > 0) {
        line += std::to_string(finding.at.line) + ':';
        if (finding.at.column > 0)
            line += std::to_string(finding.at.column) + ':';
    }
    line += std::string(" ") + paint(kRed) + severityName(finding.severity) + ':' + paint(kReset) + ' ' + paint(kBold);
    line += shown(finding.message) + " [" + shown(finding.rule) + ']' + paint(kReset);
    if (finding.disposition == Disposition::Baselined)
        line += " (in the baseline)";
    else if (finding.disposition == Disposition::Suppressed)
        line += " (suppressed" + (finding.justification.empty() ? "" : ": " + shown(finding.justification)) + ')';
    return line;
}

void TextReporter::file(const Target& target, const std::vector<Finding>& findings)
{
    if (fStyle.quiet || findings.empty())
        return;
    if (!fStyle.showSuppressed && std::none_of(findings.begin(), findings.end(), [](const Finding& finding) {
            return finding.disposition == Disposition::Reported;
        }))
        return;
    const std::vector<std::optional<Excerpt>> excerpts = excerptsOf(target, findings);
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& finding = findings[i];
        if (finding.disposition != Disposition::Reported && !fStyle.showSuppressed)
            continue;
        fOut << findingLine(finding, fStyle.color);
        fOut << '\n';
        if (const std::optional<Excerpt>& excerpt = excerpts[i]) {
            const std::string number = std::to_string(finding.at.line);
            const std::size_t width = std::max(kGutter, number.size());
            fOut << std::string(width - number.size(), ' ') << number << " | " << excerpt->text << '\n';
            fOut << std::string(width, ' ') << " | " << excerpt->caret << paint(kGreen) << '^' << paint(kReset) << '\n';
        }
    }
}

void TextReporter::end(const Summary& summary) { fOut << shown(summaryLine(summary)) << '\n'; }

} // namespace tarnwick::lint
