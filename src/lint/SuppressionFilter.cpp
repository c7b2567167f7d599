// What the inline suppressions of one document hide, and the findings about the suppressions themselves.
#include "SuppressionFilter.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "Settings.hpp"

namespace tarnwick::lint {

namespace {

bool before(const Position& a, const Position& b)
{
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// One selector of one suppression; the lowest suppression index wins, as the first in the document.
struct Hit {
    std::uint32_t suppression = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t selector = 0;
};

// Selectors by their text. Only texts that select some rule are kept, so the table stays as small as the rule list.
using Index = std::unordered_map<std::string_view, Hit>;

// The first hit in `index` for `rule`: under the rule's own id or under a prefix of it ending in '-'.
Hit lookUp(const Index& index, const std::string& rule, std::size_t& probes)
{
    Hit best;
    if (index.empty())
        return best;
    const std::string_view id(rule);
    for (std::size_t length = 1; length <= id.size(); ++length) {
        if (length < id.size() && id[length - 1] != '-')
            continue;
        ++probes;
        const auto found = index.find(id.substr(0, length));
        if (found != index.end() &&
            (found->second.suppression < best.suppression ||
             (found->second.suppression == best.suppression && found->second.selector < best.selector)))
            best = found->second;
    }
    return best;
}

} // namespace

std::size_t applySuppressions(const std::vector<Suppression>& suppressions, const LintSettings& settings,
                              const std::string& absoluteFile, const std::string& display,
                              std::vector<Finding>& findings)
{
    std::size_t probes = 0;
    if (suppressions.empty())
        return probes;
    // A document with parse problems had its content left unchecked: only suppressions of those say anything.
    const bool unchecked = std::any_of(findings.begin(), findings.end(),
                                       [](const Finding& finding) { return finding.rule.compare(0, 4, "xml-") == 0; });
    // used[firstSelector[s] + i] for selector i of suppression s.
    std::vector<std::size_t> firstSelector(suppressions.size() + 1, 0);
    for (std::size_t s = 0; s < suppressions.size(); ++s)
        firstSelector[s + 1] = firstSelector[s] + suppressions[s].selectors.size();
    std::vector<bool> used(firstSelector.back(), false);

    // File-wide selectors, the first of each text; then the attached ones, in the order their elements start.
    Index fileWide;
    std::vector<std::uint32_t> attached;
    for (std::size_t s = 0; s < suppressions.size(); ++s) {
        const Suppression& suppression = suppressions[s];
        if (suppression.fileWide) {
            for (std::size_t i = 0; i < suppression.selectors.size(); ++i)
                fileWide.emplace(suppression.selectors[i],
                                 Hit{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(i)});
        } else if (suppression.attached && !suppression.selectors.empty() &&
                   before(suppression.begin, suppression.end)) {
            attached.push_back(static_cast<std::uint32_t>(s));
        }
    }
    std::stable_sort(attached.begin(), attached.end(), [&](std::uint32_t a, std::uint32_t b) {
        return before(suppressions[a].begin, suppressions[b].begin);
    });

    // The findings in the order of their places, swept once past the elements' spans, which nest: the open spans
    // form a stack, and `open` holds the first open selector of each text, with what each span added to undo it.
    std::vector<std::uint32_t> order(findings.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return before(findings[a].at, findings[b].at); });
    Index open;
    struct Span {
        std::uint32_t suppression;
        std::vector<std::string_view> added;
    };
    std::vector<Span> stack;
    std::size_t next = 0;
    const auto closeUntil = [&](const Position& at) {
        while (!stack.empty() && !before(at, suppressions[stack.back().suppression].end)) {
            for (const std::string_view text : stack.back().added)
                open.erase(text);
            probes += stack.back().added.size() + 1;
            stack.pop_back();
        }
    };
    for (const std::uint32_t f : order) {
        Finding& finding = findings[f];
        if (finding.disposition != Disposition::Reported || unignorable(finding.rule))
            continue;
        Hit hit = lookUp(fileWide, finding.rule, probes);
        if (finding.source.empty() && finding.at.line > 0) {
            for (; next < attached.size() && !before(finding.at, suppressions[attached[next]].begin); ++next) {
                const Suppression& suppression = suppressions[attached[next]];
                closeUntil(suppression.begin);
                Span span{attached[next], {}};
                for (std::size_t i = 0; i < suppression.selectors.size(); ++i) {
                    ++probes;
                    if (open.emplace(suppression.selectors[i], Hit{attached[next], static_cast<std::uint32_t>(i)})
                            .second)
                        span.added.emplace_back(suppression.selectors[i]);
                }
                stack.push_back(std::move(span));
            }
            closeUntil(finding.at);
            const Hit inner = lookUp(open, finding.rule, probes);
            if (inner.suppression < hit.suppression)
                hit = inner;
        }
        if (hit.suppression >= suppressions.size())
            continue;
        used[firstSelector[hit.suppression] + hit.selector] = true;
        finding.disposition = Disposition::Suppressed;
        finding.justification = suppressions[hit.suppression].reason;
    }

    // The findings about the suppressions, with what the settings say of their two rules worked out once.
    struct Own {
        const char* rule;
        bool reported;
        Severity severity;
    };
    const Own invalid{"suppression-invalid", settings.reports("suppression-invalid", absoluteFile),
                      settings.severity("suppression-invalid")};
    const Own unused{"suppression-unused", settings.reports("suppression-unused", absoluteFile),
                     settings.severity("suppression-unused")};
    const auto add = [&](const Suppression& suppression, const Own& own, const std::string& message) {
        if (!own.reported)
            return;
        Finding finding;
        finding.file = suppression.file.empty() ? display : suppression.file;
        finding.source = suppression.source;
        finding.at = suppression.at;
        finding.rule = own.rule;
        finding.severity = own.severity;
        finding.message = message;
        findings.push_back(std::move(finding));
    };
    // A rule that the settings turn off here has nothing to suppress, which is no fault of the comment.
    const std::vector<RuleDoc>& all = allRules();
    std::unordered_map<std::string_view, bool> selectsReported;
    const auto reported = [&](const std::string& selector) {
        const auto found = selectsReported.find(selector);
        if (found != selectsReported.end())
            return found->second;
        const bool any = std::any_of(all.begin(), all.end(), [&](const RuleDoc& doc) {
            return selects(selector, doc.id) && settings.reports(doc.id, absoluteFile);
        });
        selectsReported.emplace(selector, any);
        return any;
    };
    for (std::size_t s = 0; s < suppressions.size(); ++s) {
        const Suppression& suppression = suppressions[s];
        for (const std::string& problem : suppression.problems)
            add(suppression, invalid, problem);
        if (!unused.reported || !(suppression.attached || suppression.fileWide))
            continue;
        for (std::size_t i = 0; i < suppression.selectors.size(); ++i) {
            const std::string& selector = suppression.selectors[i];
            if (used[firstSelector[s] + i] || (unchecked && selector.compare(0, 4, "xml-") != 0))
                continue;
            if (reported(selector))
                add(suppression, unused, "Suppression of " + selector + " suppresses no finding");
        }
    }
    return probes;
}

} // namespace tarnwick::lint
