// The log is laid out once with an empty result list; results are then written into that gap one by one.
#include "SarifReport.hpp"

#include <nlohmann/json.hpp>

#include "CiReport.hpp"
#include "FileChecker.hpp"
#include "Version.hpp"

namespace tarnwick::lint {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kGap[] = "\"results\": []";

std::string dump(const Json& value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// SARIF's word for info is "note".
const char* levelOf(Severity severity) { return severity == Severity::Info ? "note" : severityName(severity); }

// The rule's summary as a sentence, and its example as the help, which code review shows beside a result.
Json ruleOf(const RuleDoc& rule)
{
    std::string sentence = rule.summary;
    if (!sentence.empty() && sentence.back() != '.')
        sentence += '.';
    if (!rule.source.empty())
        sentence += " CellML: " + rule.source + ".";
    if (!rule.sbmlSource.empty())
        sentence += " SBML: " + rule.sbmlSource + ".";
    Json help{{"text", sentence}};
    if (!rule.example.empty()) {
        help["text"] = sentence + " Example: " + rule.example;
        const char* fence = rule.example[0] == '<' ? "```xml\n" : "```\n"; // not every example is XML
        help["markdown"] = sentence + "\n\nExample:\n\n" + fence + rule.example + "\n```";
    }
    return Json{{"id", rule.id},
                {"shortDescription", {{"text", rule.summary}}},
                {"fullDescription", {{"text", sentence}}},
                {"help", std::move(help)},
                {"defaultConfiguration", {{"level", levelOf(rule.severity)}}},
                {"properties", {{"profiles", rule.profiles}}}};
}

Json physicalLocation(const std::string& uri, const Position& at)
{
    Json location{{"artifactLocation", {{"uri", uri}}}};
    if (at.line > 0) {
        Json region{{"startLine", at.line}};
        if (at.column > 0)
            region["startColumn"] = at.column;
        location["region"] = std::move(region);
    }
    return location;
}

} // namespace

void SarifReporter::begin()
{
    Json rules = Json::array();
    for (const RuleDoc& rule : allRules()) {
        fRuleIndex.emplace(rule.id, rules.size());
        rules.push_back(ruleOf(rule));
    }
    const Json log{{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                   {"version", "2.1.0"},
                   {"runs", Json::array({Json{{"tool",
                                               {{"driver",
                                                 {{"name", "tarnwick-lint"},
                                                  {"version", kVersion},
                                                  {"semanticVersion", kVersion},
                                                  {"rules", std::move(rules)}}}}},
                                              {"columnKind", "utf16CodeUnits"},
                                              {"results", Json::array()}}})}};
    const std::string text = dump(log, 2);
    const std::size_t gap = text.rfind(kGap);
    const std::size_t lineStart = text.rfind('\n', gap) + 1;
    fResultIndent = std::string(gap - lineStart + 2, ' ');
    fOut << text.substr(0, gap + sizeof kGap - 2); // up to and with the '['
    fTail = text.substr(gap + sizeof kGap - 2);
    fTail.insert(0, "\n" + std::string(gap - lineStart, ' '));
}

void SarifReporter::file(const Target& target, const std::vector<Finding>& findings)
{
    const std::string uri = artifactUri(target.path, fStyle.workingDirectory);
    // A place in an external DTD or entity file annotates that file; standard input has no artifact.
    const auto uriOf = [&](const std::string& source) {
        return source.empty() ? uri : artifactUri(source, fStyle.workingDirectory);
    };
    for (const Finding& finding : findings) {
        if (finding.disposition != Disposition::Reported && !fStyle.showSuppressed)
            continue;
        Json result{{"ruleId", finding.rule}};
        if (const auto rule = fRuleIndex.find(finding.rule); rule != fRuleIndex.end())
            result["ruleIndex"] = rule->second;
        result["level"] = levelOf(finding.severity);
        result["message"] = {{"text", finding.message}};
        if (!finding.profile.empty())
            result["properties"] = {{"profile", finding.profile}};
        if (const std::string at = uriOf(finding.source); !at.empty()) {
            Json location{{"physicalLocation", physicalLocation(at, finding.at)}};
            if (!finding.path.empty())
                location["logicalLocations"] =
                    Json::array({{{"fullyQualifiedName", finding.path}, {"kind", "element"}}});
            result["locations"] = Json::array({std::move(location)});
        }
        // Not the line: an edit above the element keeps its fingerprint.
        result["partialFingerprints"] = {
            {"tarnwickElement/v1",
             fingerprint({finding.rule, uriOf(finding.source), finding.path, finding.elementText, finding.message})}};
        if (finding.disposition == Disposition::Suppressed) {
            Json suppression{{"kind", "inSource"}};
            if (!finding.justification.empty())
                suppression["justification"] = finding.justification;
            result["suppressions"] = Json::array({std::move(suppression)});
        } else if (finding.disposition == Disposition::Baselined) {
            result["suppressions"] = Json::array({{{"kind", "external"}, {"justification", "in the baseline"}}});
        }
        if (const std::string equation = uriOf(finding.equationSource); finding.equation.line > 0 && !equation.empty())
            result["relatedLocations"] =
                Json::array({{{"id", 1},
                              {"message", {{"text", "the equation"}}},
                              {"physicalLocation", physicalLocation(equation, finding.equation)}}});
        std::string text = dump(result, 2);
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            text.insert(at + 1, fResultIndent);
        fOut << (fFirst ? "\n" : ",\n") << fResultIndent << text;
        fFirst = false;
    }
}

void SarifReporter::end(const Summary&)
{
    // An empty list closes on its own line too, which keeps the layout the same for any number of results.
    fOut << fTail << '\n';
}

} // namespace tarnwick::lint
