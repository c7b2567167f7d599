// What the inline suppressions of one document hide, and the findings about the suppressions themselves.
#include "SuppressionFilter.hpp"

#include <algorithm>

#include "Settings.hpp"

namespace tarnwick::lint {

namespace {

bool before(const Position& a, const Position& b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

bool covers(const Suppression& suppression, const Finding& finding)
{
    if (suppression.fileWide)
        return true;
    return suppression.attached && finding.source.empty() && finding.at.line > 0 &&
           !before(finding.at, suppression.begin) && before(finding.at, suppression.end);
}

} // namespace

void applySuppressions(const std::vector<Suppression>& suppressions, const LintSettings& settings,
                       const std::string& absoluteFile, const std::string& display, std::vector<Finding>& findings)
{
    if (suppressions.empty())
        return;
    // A document with parse problems had its content left unchecked: only suppressions of those say anything.
    const bool unchecked = std::any_of(findings.begin(), findings.end(),
                                       [](const Finding& finding) { return finding.rule.compare(0, 4, "xml-") == 0; });
    std::vector<std::vector<bool>> used(suppressions.size());
    for (std::size_t s = 0; s < suppressions.size(); ++s)
        used[s].assign(suppressions[s].selectors.size(), false);
    for (Finding& finding : findings) {
        if (finding.disposition != Disposition::Reported || unignorable(finding.rule))
            continue;
        for (std::size_t s = 0; s < suppressions.size() && finding.disposition == Disposition::Reported; ++s) {
            const Suppression& suppression = suppressions[s];
            if (!covers(suppression, finding))
                continue;
            for (std::size_t i = 0; i < suppression.selectors.size(); ++i) {
                if (selects(suppression.selectors[i], finding.rule)) {
                    used[s][i] = true;
                    finding.disposition = Disposition::Suppressed;
                    finding.justification = suppression.reason;
                    break;
                }
            }
        }
    }
    const auto add = [&](const Suppression& suppression, const char* rule, const std::string& message) {
        if (!settings.reports(rule, absoluteFile))
            return;
        Finding finding;
        finding.file = display;
        finding.at = suppression.at;
        finding.rule = rule;
        finding.severity = settings.severity(rule);
        finding.message = message;
        findings.push_back(std::move(finding));
    };
    const std::vector<RuleDoc>& all = allRules();
    for (std::size_t s = 0; s < suppressions.size(); ++s) {
        const Suppression& suppression = suppressions[s];
        for (const std::string& problem : suppression.problems)
            add(suppression, "suppression-invalid", problem);
        for (std::size_t i = 0; i < suppression.selectors.size(); ++i) {
            const std::string& selector = suppression.selectors[i];
            if (used[s][i] || (unchecked && selector.compare(0, 4, "xml-") != 0))
                continue;
            // A rule that the settings turn off here has nothing to suppress, which is no fault of the comment.
            const bool reported = std::any_of(all.begin(), all.end(), [&](const RuleDoc& doc) {
                return selects(selector, doc.id) && settings.reports(doc.id, absoluteFile);
            });
            if (reported && (suppression.attached || suppression.fileWide))
                add(suppression, "suppression-unused", "Suppression of " + selector + " suppresses no finding");
        }
    }
}

} // namespace tarnwick::lint
