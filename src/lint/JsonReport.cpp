// Keys in a fixed order (ordered_json); text that is not UTF-8 (a file name, say) is written with U+FFFD in place.
#include "JsonReport.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::lint {

namespace {

using Json = nlohmann::ordered_json;

std::string dumpLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

} // namespace

void JsonReporter::file(const Target&, const std::vector<Finding>& findings)
{
    if (fStyle.quiet)
        return;
    for (const Finding& finding : findings) {
        if (finding.disposition != Disposition::Reported && !fStyle.showSuppressed)
            continue;
        Json line;
        line["file"] = finding.file;
        line["line"] = finding.at.line;
        line["column"] = finding.at.column;
        line["rule"] = finding.rule;
        line["severity"] = severityName(finding.severity);
        line["message"] = finding.message;
        line["path"] = finding.path.empty() ? Json() : Json(finding.path);
        line["equation"] = finding.equation.line == 0 ? Json()
                                                      : Json{{"file", finding.equationFile},
                                                             {"line", finding.equation.line},
                                                             {"column", finding.equation.column}};
        line["profile"] = finding.profile.empty() ? Json() : Json(finding.profile);
        if (finding.disposition != Disposition::Reported) {
            line["suppressed"] = finding.disposition == Disposition::Baselined ? "baseline" : "inline";
            if (!finding.justification.empty())
                line["justification"] = finding.justification;
        }
        fOut << dumpLine(line) << '\n';
    }
}

void JsonReporter::end(const Summary& summary)
{
    const Json line{{"summary",
                     {{"files", summary.files},
                      {"files_with_findings", summary.filesWithFindings},
                      {"findings", summary.findings},
                      {"warnings", summary.warnings},
                      {"infos", summary.infos},
                      {"suppressed", summary.suppressed},
                      {"baselined", summary.baselined}}}};
    fOut << dumpLine(line) << '\n';
}

} // namespace tarnwick::lint
