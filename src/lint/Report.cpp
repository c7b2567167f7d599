// What the formats share: the summary text and file URIs.
#include "Report.hpp"

#include <algorithm>

#include "CiReport.hpp"
#include "HtmlReport.hpp"
#include "JsonReport.hpp"
#include "Paths.hpp"
#include "SarifReport.hpp"
#include "TextReport.hpp"

namespace tarnwick::lint {

namespace {

std::string counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void percentEncode(std::string& out, const std::string& part)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4U];
            out += kHex[byte & 0xFU];
        }
    }
}

} // namespace

const char* severityName(Severity severity)
{
    switch (severity) {
    case Severity::Warning:
        return "warning";
    case Severity::Info:
        return "info";
    case Severity::Error:
        break;
    }
    return "error";
}

std::string summaryLine(const Summary& summary)
{
    std::string counts = counted(summary.findings, "finding", "findings");
    if (summary.warnings > 0 || summary.infos > 0) {
        counts += " (" + counted(summary.findings - summary.warnings - summary.infos, "error", "errors");
        if (summary.warnings > 0)
            counts += ", " + counted(summary.warnings, "warning", "warnings");
        if (summary.infos > 0)
            counts += ", " + std::to_string(summary.infos) + " info";
        counts += ")";
    }
    counts += " in " + std::to_string(summary.filesWithFindings) + " of " + counted(summary.files, "file", "files");
    if (summary.suppressed > 0)
        counts += ", " + std::to_string(summary.suppressed) + " suppressed";
    if (summary.baselined > 0)
        counts += ", " + std::to_string(summary.baselined) + " in the baseline";
    return counts;
}

Summary summaryOf(const RunCounts& counts)
{
    Summary summary;
    summary.files = counts.files;
    summary.filesWithFindings = counts.filesWithFindings;
    summary.findings = counts.findings;
    summary.warnings = counts.warnings;
    summary.infos = counts.infos;
    summary.suppressed = counts.suppressed;
    summary.baselined = counts.baselined;
    return summary;
}

std::string artifactUri(const std::string& path, const std::string& workingDirectory)
{
    if (path == "-")
        return {};
    const std::vector<std::string> base = pathComponents(workingDirectory);
    const std::vector<std::string> file =
        pathComponents(!path.empty() && path[0] == '/' ? path : workingDirectory + "/" + path);
    const bool below = file.size() > base.size() && std::equal(base.begin(), base.end(), file.begin());
    std::string uri = below ? "" : "file://";
    for (std::size_t i = below ? base.size() : 0; i < file.size(); ++i) {
        if (!below || i > base.size())
            uri += '/';
        percentEncode(uri, file[i]);
    }
    return uri;
}

std::unique_ptr<Reporter> makeReporter(Format format, const ReportStyle& style, std::ostream& out)
{
    if (style.statistics)
        return std::make_unique<StatisticsReporter>(out);
    switch (format) {
    case Format::Github:
        return std::make_unique<GithubReporter>(style, out);
    case Format::Gitlab:
        return std::make_unique<GitlabReporter>(style, out);
    case Format::Json:
        return std::make_unique<JsonReporter>(style, out);
    case Format::Html:
        return std::make_unique<HtmlReporter>(style, out);
    case Format::Sarif:
        return std::make_unique<SarifReporter>(style, out);
    case Format::Text:
        break;
    }
    return std::make_unique<TextReporter>(style, out);
}

} // namespace tarnwick::lint
