// Suppressed and baselined findings are left out of the CI formats whatever --show-suppressed says: an annotation
// or a Code Quality issue for a finding the repository has accepted would only be noise.
#include "CiReport.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tarnwick::lint {

namespace {

using Json = nlohmann::ordered_json;

const char* githubCommand(Severity severity)
{
    switch (severity) {
    case Severity::Warning:
        return "warning";
    case Severity::Info:
        return "notice";
    case Severity::Error:
        break;
    }
    return "error";
}

const char* gitlabSeverity(Severity severity)
{
    switch (severity) {
    case Severity::Warning:
        return "minor";
    case Severity::Info:
        return "info";
    case Severity::Error:
        break;
    }
    return "major";
}

std::string replaced(const std::string& text, const char* characters, const std::vector<const char*>& escapes)
{
    std::string out;
    for (const char c : text) {
        const char* at = std::char_traits<char>::find(characters, escapes.size(), c);
        if (at != nullptr)
            out += escapes[static_cast<std::size_t>(at - characters)];
        else
            out += c;
    }
    return out;
}

// FNV-1a, 64 bits; twice with different offsets for 128.
std::uint64_t fnv(const std::string& text, std::uint64_t hash)
{
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

std::string githubData(const std::string& text) { return replaced(text, "%\r\n", {"%25", "%0D", "%0A"}); }

std::string githubProperty(const std::string& text)
{
    return replaced(text, "%\r\n:,", {"%25", "%0D", "%0A", "%3A", "%2C"});
}

std::string fingerprint(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const std::string& part : parts) {
        joined += part;
        joined += '\0';
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint64_t hash : {fnv(joined, 0xcbf29ce484222325ULL), fnv(joined, 0x84222325cbf29ce4ULL)}) {
        for (int shift = 60; shift >= 0; shift -= 4)
            out += kHex[(hash >> static_cast<unsigned>(shift)) & 0xFU];
    }
    return out;
}

void GithubReporter::file(const Target&, const std::vector<Finding>& findings)
{
    if (fStyle.quiet)
        return;
    for (const Finding& finding : findings) {
        if (finding.disposition != Disposition::Reported)
            continue;
        fOut << "::" << githubCommand(finding.severity) << " file=" << githubProperty(finding.file);
        if (finding.at.line > 0) {
            fOut << ",line=" << finding.at.line;
            if (finding.at.column > 0)
                fOut << ",col=" << finding.at.column;
        }
        fOut << ",title=" << githubProperty(finding.rule) << "::" << githubData(finding.message) << '\n';
    }
}

void GithubReporter::end(const Summary& summary) { fOut << githubData(summaryLine(summary)) << '\n'; }

void GitlabReporter::begin() { fOut << '['; }

void GitlabReporter::file(const Target&, const std::vector<Finding>& findings)
{
    // The same finding twice in one file (two equal elements under one path) is told apart by its turn.
    std::map<std::string, std::size_t> seen;
    for (const Finding& finding : findings) {
        if (finding.disposition != Disposition::Reported)
            continue;
        const std::vector<std::string> parts{finding.rule, finding.file, finding.path, finding.elementText,
                                             finding.message};
        const std::string key = fingerprint(parts);
        const std::size_t turn = seen[key]++;
        const Json issue{
            {"description", finding.message},
            {"check_name", finding.rule},
            {"fingerprint", turn == 0 ? key : fingerprint({key, std::to_string(turn)})},
            {"severity", gitlabSeverity(finding.severity)},
            {"location",
             {{"path", finding.file}, {"lines", {{"begin", std::max<std::uint32_t>(finding.at.line, 1)}}}}}};
        fOut << (fFirst ? "\n  " : ",\n  ") << issue.dump(-1, ' ', false, Json::error_handler_t::replace);
        fFirst = false;
    }
}

void GitlabReporter::end(const Summary&) { fOut << (fFirst ? "]\n" : "\n]\n"); }

void StatisticsReporter::file(const Target&, const std::vector<Finding>& findings)
{
    for (const Finding& finding : findings) {
        if (finding.disposition != Disposition::Reported)
            continue;
        auto& entry = fCounts[finding.rule];
        if (entry.first++ == 0)
            entry.second = finding.severity;
    }
}

void StatisticsReporter::end(const Summary& summary)
{
    std::vector<std::pair<std::string, std::pair<std::size_t, Severity>>> rows(fCounts.begin(), fCounts.end());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (const auto& [rule, entry] : rows) {
        const std::string count = std::to_string(entry.first);
        fOut << std::string(count.size() < 6 ? 6 - count.size() : 0, ' ') << count << "  " << rule
             << std::string(rule.size() < 24 ? 24 - rule.size() : 1, ' ') << severityName(entry.second) << '\n';
    }
    fOut << summaryLine(summary) << '\n';
}

} // namespace tarnwick::lint
