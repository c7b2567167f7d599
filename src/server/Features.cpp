// Diagnostics, quick fixes and hover texts from a document's findings.
#include "Features.hpp"

#include <algorithm>
#include <cctype>

#include "SourceExcerpt.hpp"

namespace tarnwick::server {

using nlohmann::json;

namespace {

constexpr char kSource[] = "tarnwick-lint";

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Just past the '>' that ends the tag opening at `at`, quotes respected; the end of the text when it never ends.
std::size_t tagEnd(std::string_view text, std::size_t at)
{
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '<') {
            return i;
        }
    }
    return text.size();
}

bool inDocument(const lint::Finding& finding) { return finding.source.empty() && finding.at.line > 0; }

const char* severityName(lint::Severity severity)
{
    switch (severity) {
    case lint::Severity::Error:
        return "error";
    case lint::Severity::Warning:
        return "warning";
    case lint::Severity::Info:
        break;
    }
    return "info";
}

int severityCode(lint::Severity severity)
{
    return severity == lint::Severity::Error ? 1 : severity == lint::Severity::Warning ? 2 : 3;
}

std::string place(const std::string& file, lint::Position at)
{
    return file + ':' + std::to_string(at.line) + ':' + std::to_string(at.column);
}

json edit(const CheckedText& checked, std::size_t begin, std::size_t end, const std::string& newText)
{
    return {{"range", rangeJson(checked, begin, end)}, {"newText", newText}};
}

json quickFix(const CheckedText& checked, const std::string& title, const json& diagnostic, const json& edits)
{
    return {{"title", title},
            {"kind", "quickfix"},
            {"diagnostics", json::array({diagnostic})},
            {"edit", {{"changes", {{checked.uri, edits}}}}}};
}

// Rules a suppression may name and an editor may offer to suppress.
bool suppressible(const lint::Finding& finding)
{
    return !lint::unignorable(finding.rule) && finding.rule.rfind("suppression-", 0) != 0 &&
           finding.rule != "baseline-stale" && !finding.path.empty() && inDocument(finding);
}

// The edit that adds `rule` to the suppression comment at `at`: after its last rule, before "because".
json addToSuppression(const CheckedText& checked, std::size_t at, const std::string& rule)
{
    const std::string_view text = checked.text;
    std::size_t close = text.find("-->", at);
    if (close == std::string_view::npos)
        close = text.size();
    const std::string_view comment = text.substr(at, close - at);
    std::size_t end = comment.size();
    for (std::size_t found = comment.find("because"); found != std::string_view::npos;
         found = comment.find("because", found + 1)) {
        const bool starts = found > 0 && space(comment[found - 1]);
        const bool ends = found + 7 == comment.size() || space(comment[found + 7]);
        if (starts && ends) {
            end = found;
            break;
        }
    }
    while (end > 0 && space(comment[end - 1]))
        --end;
    return edit(checked, at + end, at + end, ", " + rule);
}

} // namespace

std::pair<std::size_t, std::size_t> markedRange(const CheckedText& checked, const lint::Finding& finding)
{
    const std::string_view text = checked.text;
    const std::size_t begin = checked.lines.offsetOf(finding.at);
    if (begin < text.size() && text[begin] == '<')
        return {begin, tagEnd(text, begin)};
    const std::size_t lineEnd = checked.lines.lineEnd(begin);
    std::size_t end = begin;
    while (end < lineEnd && !space(text[end]) && text[end] != '<' && text[end] != '>')
        ++end;
    if (end == begin && begin < lineEnd)
        end = std::max(begin + 1, lineEnd);
    if (end == begin && begin > checked.lines.lineStart(begin))
        return {begin - 1, begin}; // a problem at a line's end: the character before it
    return {begin, end};
}

json rangeJson(const CheckedText& checked, std::size_t begin, std::size_t end)
{
    const EditorPosition from = checked.lines.positionOf(begin, checked.encoding);
    const EditorPosition to = checked.lines.positionOf(end, checked.encoding);
    return {{"start", {{"line", from.line}, {"character", from.character}}},
            {"end", {{"line", to.line}, {"character", to.character}}}};
}

json diagnostics(const CheckedText& checked, const std::vector<lint::Finding>& findings)
{
    json list = json::array();
    for (const lint::Finding& finding : findings) {
        if (finding.disposition != lint::Disposition::Reported)
            continue;
        std::string message = lint::shown(finding.message);
        json related = json::array();
        std::pair<std::size_t, std::size_t> range{0, 0};
        if (inDocument(finding)) {
            range = markedRange(checked, finding);
        } else if (finding.at.line > 0) {
            message.insert(0, place(finding.file, finding.at) + ": ");
            const std::string uri = fileUri(finding.source);
            related.push_back({{"location",
                                {{"uri", uri},
                                 {"range",
                                  {{"start", {{"line", finding.at.line - 1}, {"character", finding.at.column - 1}}},
                                   {"end", {{"line", finding.at.line - 1}, {"character", finding.at.column - 1}}}}}}},
                               {"message", "the problem's place"}});
        }
        if (range.first == range.second)
            range.second = std::max(range.first, checked.lines.lineEnd(range.first));
        if (finding.equation.line > 0 && finding.equationSource.empty()) {
            const std::size_t equation = checked.lines.offsetOf(finding.equation);
            related.push_back(
                {{"location",
                  {{"uri", checked.uri}, {"range", rangeJson(checked, equation, tagEnd(checked.text, equation))}}},
                 {"message", "in this equation"}});
        }
        json diagnostic = {{"range", rangeJson(checked, range.first, range.second)},
                           {"severity", severityCode(finding.severity)},
                           {"source", kSource},
                           {"message", message}};
        if (!finding.rule.empty())
            diagnostic["code"] = finding.rule;
        if (!related.empty())
            diagnostic["relatedInformation"] = related;
        list.push_back(std::move(diagnostic));
    }
    return list;
}

json codeActions(const CheckedText& checked, const std::vector<lint::Finding>& findings,
                 const std::vector<lint::Suppression>& suppressions, std::size_t begin, std::size_t end)
{
    json actions = json::array();
    const json all = diagnostics(checked, findings);
    std::size_t index = 0; // into `all`, which holds the reported findings in order
    for (const lint::Finding& finding : findings) {
        if (finding.disposition != lint::Disposition::Reported)
            continue;
        const json& diagnostic = all[index++];
        if (!suppressible(finding))
            continue;
        const auto [from, to] = markedRange(checked, finding);
        if (to < begin || from > end)
            continue;
        // On this element: into the suppression that stands before it, or a comment of its own line.
        const auto standing =
            std::find_if(suppressions.begin(), suppressions.end(), [&](const lint::Suppression& suppression) {
                return suppression.attached && !suppression.fileWide && suppression.file.empty() &&
                       suppression.begin == finding.at && suppression.problems.empty();
            });
        json edits = json::array();
        if (standing != suppressions.end()) {
            edits.push_back(addToSuppression(checked, checked.lines.offsetOf(standing->at), finding.rule));
        } else {
            const std::size_t lineStart = checked.lines.lineStart(from);
            std::size_t indentEnd = lineStart;
            while (indentEnd < from && (checked.text[indentEnd] == ' ' || checked.text[indentEnd] == '\t'))
                ++indentEnd;
            const std::string indent(checked.text.substr(lineStart, indentEnd - lineStart));
            const std::string comment = "<!-- tarnwick-lint: ignore " + finding.rule + " because ... -->";
            if (indentEnd == from) {
                edits.push_back(edit(checked, lineStart, lineStart, indent + comment + "\n"));
            } else if (space(checked.text[from - 1]) || checked.text[from - 1] == '>') {
                // Mid-line between elements: the element goes to a line of its own after the comment's.
                std::size_t cut = from;
                while (cut > indentEnd && space(checked.text[cut - 1]))
                    --cut;
                std::string inserted = "\n" + indent;
                inserted.append(comment).append("\n").append(indent);
                edits.push_back(edit(checked, cut, from, inserted));
            } else {
                edits.push_back(edit(checked, from, from, comment)); // after text: no white space added to it
            }
        }
        actions.push_back(quickFix(checked, "Suppress " + finding.rule + " on this element", diagnostic, edits));
        // In the file: after the XML declaration, which must come first.
        const bool declared = checked.text.compare(0, 5, "<?xml") == 0;
        const std::size_t declarationEnd = declared ? checked.text.find("?>") : 0;
        if (declarationEnd == std::string_view::npos)
            continue;
        const std::size_t at = declared ? declarationEnd + 2 : 0;
        std::string comment = declared ? "\n" : "";
        comment.append("<!-- tarnwick-lint: ignore-file ").append(finding.rule).append(" because ... -->");
        if (!declared)
            comment += '\n';
        actions.push_back(quickFix(checked, "Suppress " + finding.rule + " in this file", diagnostic,
                                   json::array({edit(checked, at, at, comment)})));
    }
    return actions;
}

std::optional<std::string> hoverText(const CheckedText& checked, const std::vector<lint::Finding>& findings,
                                     const std::vector<lint::ExpressionUnits>& units, std::size_t offset)
{
    std::string text;
    std::vector<std::string> shownRules;
    for (const lint::Finding& finding : findings) {
        if (finding.disposition != lint::Disposition::Reported || !inDocument(finding))
            continue;
        const auto [from, to] = markedRange(checked, finding);
        if (offset < from || offset >= to ||
            std::find(shownRules.begin(), shownRules.end(), finding.rule) != shownRules.end())
            continue;
        shownRules.push_back(finding.rule);
        if (!text.empty())
            text += "\n\n---\n\n";
        text += "**" + finding.rule + "** (" + severityName(finding.severity) + ")";
        if (const lint::RuleDoc* rule = lint::findRule(finding.rule)) {
            text += "\n\n" + rule->summary + "\n\nProfiles: " + rule->profiles;
            if (!rule->source.empty())
                text += "\n\nCellML: " + rule->source;
        }
        if (!finding.profile.empty())
            text += "\n\nChecked as: " + finding.profile;
    }
    // The innermost expression that holds the place: the last recorded of those that start before it.
    const lint::ExpressionUnits* innermost = nullptr;
    for (const lint::ExpressionUnits& expression : units) {
        const std::size_t from = checked.lines.offsetOf(expression.at);
        const std::size_t to = checked.lines.offsetOf(expression.end);
        if (from <= offset && offset < to && (innermost == nullptr || from >= checked.lines.offsetOf(innermost->at)))
            innermost = &expression;
    }
    if (innermost != nullptr) {
        if (!text.empty())
            text += "\n\n---\n\n";
        text += "Units: `" + innermost->units + "`";
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string uriPath(const std::string& uri)
{
    if (uri.compare(0, 7, "file://") != 0)
        return {};
    std::string path;
    std::size_t at = uri.find('/', 7); // past an authority, "localhost" or none
    if (at == std::string::npos)
        return {};
    for (; at < uri.size(); ++at) {
        if (uri[at] == '%' && at + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[at + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[at + 2]))) {
            path += static_cast<char>(std::stoi(uri.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else if (uri[at] == '?' || uri[at] == '#') {
            break;
        } else {
            path += uri[at];
        }
    }
    // A NUL would cut the path short where the parser opens it.
    return path.find('\0') == std::string::npos ? path : std::string();
}

std::string fileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            uri += static_cast<char>(c);
        else
            uri += {'%', hex[c >> 4], hex[c & 15]};
    }
    return uri;
}

} // namespace tarnwick::server
