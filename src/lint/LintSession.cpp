// The run's decisions about findings, kept out of the command line so that any front end makes the same ones.
#include "LintSession.hpp"

#include <algorithm>

#include "FileChecker.hpp"
#include "Paths.hpp"

namespace tarnwick::lint {

void applySettings(const LintSettings& settings, const std::string& absoluteFile, std::vector<Finding>& findings)
{
    findings.erase(
        std::remove_if(findings.begin(), findings.end(),
                       [&](const Finding& finding) { return !settings.reports(finding.rule, absoluteFile); }),
        findings.end());
    for (Finding& finding : findings)
        finding.severity = settings.severity(finding.rule);
}

LintSession::LintSession(SettingOverrides overrides, std::string workingDirectory)
    : fResolver(std::move(overrides), std::move(workingDirectory))
{}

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

std::vector<Finding> LintSession::check(FileChecker& checker, std::size_t index) const
{
    const Target& target = fTargets[index];
    const LintSettings& settings = *fSettings[index];
    std::vector<Finding> findings = target.findings;
    if (target.checkable) {
        checker.setProfile(settings.profile.value);
        findings = checker.check(target.path, target.display);
    }
    applySettings(settings, fAbsolute[index], findings);
    return findings;
}

void LintSession::settle(std::size_t index, std::vector<Finding>& findings)
{
    const Severity failOn = fSettings[index]->failOn.value;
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
    fCounts.filesWithFindings += reported ? 1 : 0;
}

} // namespace tarnwick::lint
