// The run's decisions about findings, kept out of the command line so that any front end makes the same ones.
#include "LintSession.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "FileChecker.hpp"
#include "Paths.hpp"
#include "Runner.hpp"
#include "SuppressionFilter.hpp"

namespace tarnwick::lint {

void applySettings(const LintSettings& settings, const std::string& absoluteFile, std::vector<Finding>& findings)
{
    findings.erase(
        std::remove_if(findings.begin(), findings.end(),
                       [&](const Finding& finding) { return !settings.reports(finding.rule, absoluteFile); }),
        findings.end());
    for (Finding& finding : findings)
        finding.severity = settings.severity(finding);
}

namespace {

// What a baseline may hold: a document that does not parse too (a fixture broken on purpose, named file by file),
// but not a file that cannot be read, which says more of the machine than of the file, nor the baseline's own
// findings.
bool baselinable(const Finding& finding)
{
    return finding.disposition == Disposition::Reported && finding.rule != "io-error" &&
           finding.rule != "baseline-stale";
}

std::map<std::string, std::size_t> baselinableCounts(const std::vector<Finding>& findings)
{
    std::map<std::string, std::size_t> counts;
    for (const Finding& finding : findings) {
        if (baselinable(finding))
            ++counts[finding.rule];
    }
    return counts;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Finding staleFinding(const std::string& display, const std::string& rule, std::size_t recorded, std::size_t now,
                     Severity severity)
{
    Finding finding;
    finding.file = display;
    finding.rule = "baseline-stale";
    finding.severity = severity;
    finding.message = "The baseline holds " + std::to_string(recorded) + " finding" + (recorded == 1 ? "" : "s") +
                      " of " + rule + " here, and " + std::to_string(now) + (now == 1 ? " is" : " are") +
                      " left: write the baseline anew with --write-baseline to shrink it";
    return finding;
}

} // namespace

LintSession::LintSession(SettingOverrides overrides, std::string workingDirectory,
                         std::optional<std::string> writeBaseline)
    : fResolver(std::move(overrides), std::move(workingDirectory))
{
    const Setting<std::string>& baseline = fResolver.forDirectory(fResolver.workingDirectory())->baseline;
    // A baseline key that names no file yet is the file to write the first one to.
    if (!baseline.value.empty() && (!writeBaseline || exists(baseline.value)))
        fBaseline = Baseline::load(baseline.value, baseline.origin);
    if (writeBaseline) {
        const std::string written = absolutePath(*writeBaseline, fResolver.workingDirectory());
        // Pruned below, file by file; its entries relative to the new file's folder.
        fWritten = fBaseline ? fBaseline->movedTo(written) : Baseline(written);
        fWritten->checkWritable();
    }
}

const std::vector<Target>& LintSession::discover(const std::vector<std::string>& paths)
{
    WalkFilter filter;
    filter.included = [this](const std::string& dir, const std::string& path) {
        return fResolver.forDirectory(dir)->included(absolutePath(path, fResolver.workingDirectory()));
    };
    filter.excluded = [this](const std::string& dir, const std::string& path) {
        return fResolver.forDirectory(dir)->excluded(absolutePath(path, fResolver.workingDirectory()));
    };
    fTargets = discoverTargets(paths, filter);
    fText.reset();
    fSettings.clear();
    fAbsolute.clear();
    for (const Target& target : fTargets) {
        fSettings.push_back(fResolver.forPath(target.path));
        fAbsolute.push_back(target.path == "-" ? std::string()
                                               : absolutePath(target.path, fResolver.workingDirectory()));
    }
    fCounts = RunCounts();
    fCounts.files = fTargets.size();
    return fTargets;
}

const std::vector<Target>& LintSession::useText(std::string text, std::string display, bool utf8)
{
    fTextUtf8 = utf8;
    fTargets = {Target{"", std::move(display), {}, true}};
    fText = std::move(text);
    fSettings = {fResolver.forDirectory(fResolver.workingDirectory())};
    fAbsolute = {std::string()};
    fCounts = RunCounts();
    fCounts.files = 1;
    return fTargets;
}

std::vector<Finding> LintSession::check(FileChecker& checker, std::size_t index) const
{
    const Target& target = fTargets[index];
    const LintSettings& settings = *fSettings[index];
    if (!target.checkable) {
        std::vector<Finding> findings = target.findings;
        applySettings(settings, fAbsolute[index], findings);
        return findings;
    }
    checker.setProfile(settings.profile.value);
    std::vector<Finding> findings =
        fText ? checker.checkMemory(fText->data(), fText->size(), target.display, target.display, fTextUtf8)
              : checker.check(target.path, target.display);
    applySettings(settings, fAbsolute[index], findings);
    applySuppressions(checker.suppressions(), settings, fAbsolute[index], target.display, findings);
    return findings;
}

void LintSession::settle(std::size_t index, std::vector<Finding>& findings)
{
    const LintSettings& settings = *fSettings[index];
    const std::string& file = fAbsolute[index];
    if (!file.empty() && (fBaseline || fWritten)) {
        std::map<std::string, std::size_t> now = baselinableCounts(findings);
        if (fBaseline)
            markBaselined(settings, file, fTargets[index].display, findings, now);
        if (fWritten) {
            std::map<std::string, std::size_t>& written = fWritten->counts()[relativePath(file, fWritten->directory())];
            if (fBaseline) {
                for (auto& [rule, recorded] : written)
                    recorded = std::min(recorded, now.count(rule) > 0 ? now[rule] : 0);
            } else {
                written = now;
                for (Finding& finding : findings) {
                    if (baselinable(finding))
                        finding.disposition = Disposition::Baselined;
                }
            }
        }
    }
    count(findings, settings.failOn.value);
}

void LintSession::markBaselined(const LintSettings& settings, const std::string& file, const std::string& display,
                                std::vector<Finding>& findings, const std::map<std::string, std::size_t>& now) const
{
    const auto entry = fBaseline->counts().find(relativePath(file, fBaseline->directory()));
    std::vector<Finding> stale;
    if (entry != fBaseline->counts().end()) {
        for (const auto& [rule, recorded] : entry->second) {
            const std::size_t count = now.count(rule) > 0 ? now.at(rule) : 0;
            if (count <= recorded) {
                for (Finding& finding : findings) {
                    if (finding.rule == rule && baselinable(finding))
                        finding.disposition = Disposition::Baselined;
                }
            }
            if (count < recorded && settings.reports("baseline-stale", file) && settings.reports(rule, file))
                stale.push_back(staleFinding(display, rule, recorded, count, settings.severity("baseline-stale")));
        }
    }
    findings.insert(findings.end(), stale.begin(), stale.end());
}

std::vector<Finding> LintSession::checkText(FileChecker& checker, std::string_view text, const std::string& path,
                                            const std::string& display)
{
    const std::shared_ptr<const LintSettings> settings =
        path.empty() ? fResolver.forDirectory(fResolver.workingDirectory()) : fResolver.forPath(path);
    checker.setProfile(settings->profile.value);
    std::vector<Finding> findings =
        checker.checkMemory(text.data(), text.size(), path.empty() ? display : path, display, true, !path.empty());
    applySettings(*settings, path, findings);
    applySuppressions(checker.suppressions(), *settings, path, display, findings);
    if (fBaseline && !path.empty()) {
        markBaselined(*settings, path, display, findings, baselinableCounts(findings));
    }
    return findings;
}

std::vector<std::pair<Target, std::vector<Finding>>> LintSession::finish()
{
    std::vector<std::pair<Target, std::vector<Finding>>> gone;
    if (fBaseline) {
        const std::shared_ptr<const LintSettings> settings = fResolver.forDirectory(fResolver.workingDirectory());
        for (const auto& [path, rules] : fBaseline->counts()) {
            const std::string absolute = absolutePath(path, fBaseline->directory());
            if (exists(absolute))
                continue;
            const std::string display = relativePath(absolute, fResolver.workingDirectory());
            std::vector<Finding> findings;
            for (const auto& [rule, recorded] : rules) {
                if (settings->reports("baseline-stale", absolute))
                    findings.push_back(staleFinding(display, rule, recorded, 0, settings->severity("baseline-stale")));
            }
            if (fWritten)
                fWritten->counts().erase(relativePath(absolute, fWritten->directory()));
            if (findings.empty())
                continue;
            // The file is gone, not checked: it counts in no count of files.
            count(findings, settings->failOn.value, false);
            gone.emplace_back(Target{absolute, display, findings, false}, std::move(findings));
        }
    }
    if (fWritten)
        fWritten->write();
    return gone;
}

void LintSession::run(unsigned jobs, const Deliver& deliver, const Waiting& waiting, const FewerThreads& fewerThreads)
{
    const CheckerFactory makeChecker = [this]() -> CheckFunction {
        auto checker = std::make_shared<FileChecker>();
        checker->setDrawPerRule(fDrawPerRule);
        return [checker, this](std::size_t index) { return check(*checker, index); };
    };
    RunCallbacks callbacks;
    callbacks.deliver = [&](std::size_t index, std::vector<Finding>& findings) {
        settle(index, findings);
        deliver(fTargets[index], findings);
    };
    callbacks.waiting = waiting;
    callbacks.fewerThreads = fewerThreads;
    runInOrder(fTargets.size(), jobs, makeChecker, callbacks);
    for (auto& [target, findings] : finish())
        deliver(target, findings);
}

void LintSession::count(const std::vector<Finding>& findings, Severity failOn, bool checkedFile)
{
    bool reported = false;
    for (const Finding& finding : findings) {
        switch (finding.disposition) {
        case Disposition::Suppressed:
            ++fCounts.suppressed;
            continue;
        case Disposition::Baselined:
            ++fCounts.baselined;
            continue;
        case Disposition::Reported:
            break;
        }
        reported = true;
        ++fCounts.findings;
        fCounts.warnings += finding.severity == Severity::Warning ? 1 : 0;
        fCounts.infos += finding.severity == Severity::Info ? 1 : 0;
        fCounts.failing += finding.severity <= failOn ? 1 : 0;
    }
    fCounts.filesWithFindings += reported && checkedFile ? 1 : 0;
}

} // namespace tarnwick::lint
