// Every text from a document or a path passes through appendEscaped (MarkupEscape.hpp), and nothing else of them
// reaches the page: the drawn equations were escaped by the same function when they were made.
#include "HtmlReport.hpp"

#include <algorithm>
#include <ctime>
#include <optional>
#include <ostream>
#include <set>

#include "HtmlAssets.hpp"
#include "MarkupEscape.hpp"
#include "SourceExcerpt.hpp"
#include "TextReport.hpp"
#include "Version.hpp"

namespace tarnwick::lint {

namespace {

std::string esc(std::string_view text) { return escaped(text); }

// The SHA-256 in hex as base64, as a Content-Security-Policy source names it.
std::string base64OfHex(const char* hex)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    const auto nibble = [](char c) { return static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10); };
    for (const char* at = hex; at[0] != '\0' && at[1] != '\0'; at += 2)
        bytes.push_back(static_cast<unsigned char>(nibble(at[0]) << 4U | nibble(at[1])));
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned value = static_cast<unsigned>(bytes[i]) << 16U |
                               (i + 1 < bytes.size() ? static_cast<unsigned>(bytes[i + 1]) << 8U : 0U) |
                               (i + 2 < bytes.size() ? bytes[i + 2] : 0U);
        out += kDigits[value >> 18U & 63U];
        out += kDigits[value >> 12U & 63U];
        out += i + 1 < bytes.size() ? kDigits[value >> 6U & 63U] : '=';
        out += i + 2 < bytes.size() ? kDigits[value & 63U] : '=';
    }
    return out;
}

// Severity as a word and a shape, never by colour alone.
std::string badge(Severity severity)
{
    const char* name = severityName(severity);
    const char* shape = severity == Severity::Error ? "\u2716" : severity == Severity::Warning ? "\u25B2" : "\u25C6";
    return std::string("<span class=\"badge ") + name + "\"><span aria-hidden=\"true\">" + shape + "</span> " + name +
           "</span>";
}

std::string ruleAnchor(const std::string& rule) { return "rule-" + esc(rule); }

std::string place(const Finding& finding)
{
    std::string text = finding.file;
    if (finding.at.line > 0) {
        text += ':' + std::to_string(finding.at.line);
        if (finding.at.column > 0)
            text += ':' + std::to_string(finding.at.column);
    }
    return esc(shown(text));
}

// The excerpt's line with the place marked: from the column to the end of the tag's name, or one character.
void appendExcerpt(std::string& out, std::uint32_t line, const Excerpt& excerpt)
{
    // The caret holds one tab or space per character before the column.
    std::size_t before = 0, chars = 0;
    while (before < excerpt.text.size() && chars < excerpt.caret.size()) {
        ++before;
        while (before < excerpt.text.size() && (static_cast<unsigned char>(excerpt.text[before]) & 0xC0U) == 0x80U)
            ++before;
        ++chars;
    }
    std::size_t end = before;
    if (end < excerpt.text.size()) {
        const bool tag = excerpt.text[end] == '<';
        ++end;
        while (tag && end < excerpt.text.size() &&
               std::string_view(" \t>/").find(excerpt.text[end]) == std::string_view::npos)
            ++end;
        while (end < excerpt.text.size() && (static_cast<unsigned char>(excerpt.text[end]) & 0xC0U) == 0x80U)
            ++end;
    }
    const std::string_view text(excerpt.text);
    out += "<pre class=\"excerpt\"><span class=\"ln\">" + std::to_string(line) + " | </span>";
    appendEscaped(out, text.substr(0, before));
    out += "<mark>";
    appendEscaped(out, text.substr(before, end - before));
    out += "</mark>";
    appendEscaped(out, text.substr(end));
    out += "</pre>";
}

} // namespace

std::string utcTime(long long seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64] = "";
    if (::gmtime_r(&time, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

void HtmlReporter::file(const Target& target, const std::vector<Finding>& findings)
{
    std::vector<Finding> listed;
    for (const Finding& finding : findings) {
        if (finding.disposition == Disposition::Reported || fStyle.showSuppressed)
            listed.push_back(finding);
    }
    if (listed.empty() || fStyle.quiet)
        return;
    FileRow row;
    row.display = target.display;
    row.order = fFiles.size();
    // The findings shown in full: the first kShownInFull of each rule; the excerpts are read for those alone.
    std::map<std::string, std::size_t> perRule;
    std::vector<Finding> full;
    std::vector<std::size_t> fullIndex(listed.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (perRule[listed[i].rule]++ < kShownInFull && fSections.size() < kFullBytes) {
            fullIndex[i] = full.size();
            full.push_back(listed[i]);
        }
    }
    const std::vector<std::optional<Excerpt>> excerpts = excerptsOf(target, full);
    const std::string id = std::to_string(row.order);
    std::string& out = fSections;
    out += "<section class=\"file\" id=\"file-" + id + "\" data-file=\"" + id + "\" aria-labelledby=\"file-" + id +
           "-name\"><details open><summary><h3 id=\"file-" + id + "-name\">" + esc(shown(target.display)) + "</h3>";
    const std::size_t headAt = out.size();
    out += "</summary><ol class=\"findings\">";
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Finding& finding = listed[i];
        const bool hidden = finding.disposition != Disposition::Reported;
        if (hidden)
            ++row.hidden;
        else if (finding.severity == Severity::Error)
            ++row.errors;
        else if (finding.severity == Severity::Warning)
            ++row.warnings;
        else
            ++row.infos;
        RuleCount& rule = fRules[finding.rule];
        ++rule.count;
        rule.severity = std::min(rule.severity, finding.severity);
        if (!finding.profile.empty())
            ++fProfiles[finding.profile];
        if (fullIndex[i] == listed.size())
            continue;
        out += std::string("<li class=\"finding") + (hidden ? " suppressed" : "") + "\" data-severity=\"" +
               severityName(finding.severity) + "\" data-rule=\"" + esc(finding.rule) + "\"><p class=\"head\">" +
               badge(finding.severity) + " <a class=\"rule\" href=\"#" + ruleAnchor(finding.rule) + "\">" +
               esc(finding.rule) + "</a> <span class=\"place\">" + place(finding) + "</span>";
        if (finding.disposition == Disposition::Baselined)
            out += " <span class=\"badge hidden-by\">in the baseline</span>";
        else if (finding.disposition == Disposition::Suppressed)
            out += " <span class=\"badge hidden-by\">suppressed" +
                   (finding.justification.empty() ? "" : ": " + esc(shown(finding.justification))) + "</span>";
        out += "</p><p class=\"message\">" + esc(shown(finding.message)) + "</p>";
        if (const std::optional<Excerpt>& excerpt = excerpts[fullIndex[i]])
            appendExcerpt(out, finding.at.line, *excerpt);
        if (!finding.drawing.empty())
            out += "<div class=\"equation\" role=\"figure\" aria-label=\"the equation, the element marked\">" +
                   finding.drawing + "</div>";
        out += "</li>";
    }
    std::map<std::string, std::size_t> counted;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (fullIndex[i] == listed.size())
            ++counted[listed[i].rule];
    }
    for (const auto& [rule, count] : counted)
        out += "<li class=\"more\" data-rule=\"" + esc(rule) + "\">" + std::to_string(count) + " more of <a href=\"#" +
               ruleAnchor(rule) + "\">" + esc(rule) + "</a> in this file, counted only</li>";
    out += "</ol></details></section>\n";
    std::string counts =
        "<span class=\"counts\">" + std::to_string(row.total()) + (row.total() == 1 ? " finding" : " findings");
    if (row.hidden > 0)
        counts += ", " + std::to_string(row.hidden) + " hidden";
    counts += "</span>";
    out.insert(headAt, counts);
    fFiles.push_back(std::move(row));
}

void HtmlReporter::writeHead()
{
    fOut << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'sha256-"
         << base64OfHex(html::kStyleSha256) << "'; script-src 'sha256-" << base64OfHex(html::kScriptSha256)
         << "'; base-uri 'none'; form-action 'none'\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<meta name=\"generator\" content=\"tarnwick-lint " << kVersion << "\">\n"
         << "<title>tarnwick-lint report</title>\n<style>" << html::kStyle << "</style>\n</head>\n<body>\n";
}

void HtmlReporter::writeChart()
{
    std::vector<std::pair<std::string, RuleCount>> rules(fRules.begin(), fRules.end());
    std::stable_sort(rules.begin(), rules.end(),
                     [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    std::size_t most = 1;
    for (const auto& rule : rules)
        most = std::max(most, rule.second.count);
    constexpr int kRow = 26, kLabel = 200, kBar = 420;
    const std::string height = std::to_string(static_cast<int>(rules.size()) * kRow + 8);
    fOut << "<figure class=\"chart\"><svg role=\"img\" aria-labelledby=\"chart-title\" width=\"720\" height=\""
         << height << "\" viewBox=\"0 0 720 " << height << "\"><title id=\"chart-title\">Findings per rule</title>";
    int y = 4;
    for (const auto& [id, count] : rules) {
        const RuleDoc* doc = findRule(id);
        const int width =
            std::max(2, static_cast<int>(static_cast<double>(count.count) * kBar / static_cast<double>(most)));
        fOut << "<g><title>" << esc(id) << ": " << count.count << " \u2014 " << esc(doc != nullptr ? doc->summary : "")
             << "</title><text x=\"0\" y=\"" << y + 17 << "\">" << esc(id) << "</text><rect class=\"bar-"
             << severityName(count.severity) << "\" x=\"" << kLabel << "\" y=\"" << y + 4 << "\" width=\"" << width
             << "\" height=\"16\" rx=\"2\"></rect><text x=\"" << kLabel + width + 8 << "\" y=\"" << y + 17 << "\">"
             << count.count << "</text></g>";
        y += kRow;
    }
    fOut << "</svg><figcaption>Findings per rule; the bar's colour is the rule's severity, named in the table "
            "below.</figcaption></figure>\n";
    fOut << "<table id=\"rules\"><caption>Rules with findings</caption><thead><tr><th "
            "scope=\"col\">rule</th><th scope=\"col\">severity</th><th scope=\"col\" class=\"n\">findings</th><th "
            "scope=\"col\">what it checks</th></tr></thead><tbody>";
    for (const auto& [id, count] : rules) {
        const RuleDoc* doc = findRule(id);
        fOut << "<tr id=\"" << ruleAnchor(id) << "\"><th scope=\"row\"><code>" << esc(id) << "</code></th><td>"
             << badge(count.severity) << "</td><td class=\"n\">" << count.count << "</td><td>"
             << esc(doc != nullptr ? doc->summary : "") << "</td></tr>";
    }
    fOut << "</tbody></table>\n";
}

void HtmlReporter::writeOverview(const Summary& summary)
{
    fOut << "<header>\n<h1>tarnwick-lint report</h1>\n<dl class=\"meta\"><dt>version</dt><dd>tarnwick-lint " << kVersion
         << "</dd><dt>made</dt><dd><time>" << utcTime(fStyle.generated) << "</time></dd><dt>paths</dt><dd>";
    for (std::size_t i = 0; i < fStyle.paths.size(); ++i)
        fOut << (i > 0 ? " " : "") << "<code>" << esc(shown(fStyle.paths[i])) << "</code>";
    fOut << "</dd><dt>settings</dt><dd>";
    if (fStyle.settings.empty())
        fOut << "the defaults";
    for (std::size_t i = 0; i < fStyle.settings.size(); ++i)
        fOut << (i > 0 ? " " : "") << "<code>" << esc(shown(fStyle.settings[i])) << "</code>";
    fOut << "</dd><dt>profiles</dt><dd>";
    if (fProfiles.empty())
        fOut << "none met by a finding";
    std::size_t n = 0;
    for (const auto& profile : fProfiles)
        fOut << (n++ > 0 ? ", " : "") << esc(profile.first);
    fOut << "</dd></dl>\n</header>\n<main>\n<h2 id=\"overview\">Overview</h2>\n<p class=\"summary\" id=\"summary\">"
         << esc(shown(summaryLine(summary))) << "</p>\n<div class=\"tables\">";
    fOut << "<table><caption>By severity</caption><thead><tr><th scope=\"col\">severity</th><th scope=\"col\" "
            "class=\"n\">findings</th></tr></thead><tbody>"
         << "<tr><th scope=\"row\">" << badge(Severity::Error) << "</th><td class=\"n\">"
         << summary.findings - summary.warnings - summary.infos << "</td></tr><tr><th scope=\"row\">"
         << badge(Severity::Warning) << "</th><td class=\"n\">" << summary.warnings
         << "</td></tr><tr><th scope=\"row\">" << badge(Severity::Info) << "</th><td class=\"n\">" << summary.infos
         << "</td></tr>"
         << "<tr><th scope=\"row\">suppressed</th><td class=\"n\">" << summary.suppressed << "</td></tr>"
         << "<tr><th scope=\"row\">in the baseline</th><td class=\"n\">" << summary.baselined
         << "</td></tr></tbody></table>";
    fOut << "<table><caption>By profile</caption><thead><tr><th scope=\"col\">profile</th><th scope=\"col\" "
            "class=\"n\">findings listed</th></tr></thead><tbody>";
    for (const auto& [profile, count] : fProfiles)
        fOut << "<tr><th scope=\"row\">" << esc(profile) << "</th><td class=\"n\">" << count << "</td></tr>";
    fOut << "</tbody></table></div>\n<h2 id=\"by-rule\">Findings per rule</h2>\n";
    writeChart();
    std::vector<const FileRow*> worst;
    for (const FileRow& row : fFiles)
        worst.push_back(&row);
    std::stable_sort(worst.begin(), worst.end(), [](const FileRow* a, const FileRow* b) {
        return a->errors != b->errors ? a->errors > b->errors : a->total() > b->total();
    });
    fOut << "<h2 id=\"files\">Files, worst first</h2>\n<table><thead><tr><th scope=\"col\">file</th><th scope=\"col\" "
            "class=\"n\">errors</th><th scope=\"col\" class=\"n\">warnings</th><th scope=\"col\" "
            "class=\"n\">info</th><th scope=\"col\" class=\"n\">hidden</th></tr></thead><tbody>";
    for (const FileRow* row : worst)
        fOut << "<tr><th scope=\"row\"><a href=\"#file-" << row->order << "\"><code>" << esc(shown(row->display))
             << "</code></a></th><td class=\"n\">" << row->errors << "</td><td class=\"n\">" << row->warnings
             << "</td><td class=\"n\">" << row->infos << "</td><td class=\"n\">" << row->hidden << "</td></tr>";
    fOut << "</tbody></table>\n";
}

void HtmlReporter::end(const Summary& summary)
{
    writeHead();
    writeOverview(summary);
    fOut << "<h2 id=\"findings\">Findings</h2>\n<p>The first " << kShownInFull
         << " findings of each rule in each file are shown with their line and their equation drawn, the "
            "element that breaks the rule marked; the rest are counted.</p>\n"
         << "<form id=\"filters\" class=\"filters\" hidden aria-label=\"Filters\"><fieldset><legend>severity</legend>";
    for (const Severity severity : {Severity::Error, Severity::Warning, Severity::Info})
        fOut << "<label><input type=\"checkbox\" name=\"severity\" value=\"" << severityName(severity) << "\" checked> "
             << severityName(severity) << "</label>";
    fOut << "</fieldset><label>rule <select name=\"rule\"><option value=\"\">every rule</option>";
    for (const auto& rule : fRules)
        fOut << "<option value=\"" << esc(rule.first) << "\">" << esc(rule.first) << "</option>";
    fOut << "</select></label><label>file <select name=\"file\"><option value=\"\">every file</option>";
    for (const FileRow& row : fFiles)
        fOut << "<option value=\"" << row.order << "\">" << esc(shown(row.display)) << "</option>";
    fOut << "</select></label><button type=\"button\" id=\"fold\">fold all</button><button type=\"button\" "
            "id=\"unfold\">unfold all</button><output id=\"shown\" aria-live=\"polite\"></output></form>\n"
         << fSections << "</main>\n<footer><p>Made by tarnwick-lint " << kVersion
         << ". This page loads nothing from anywhere; it works offline and without its script.</p></footer>\n<script>"
         << html::kScript << "</script>\n</body>\n</html>\n";
}

} // namespace tarnwick::lint
