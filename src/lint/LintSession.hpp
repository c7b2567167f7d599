// One run of the lint engine as every front end sees it: which files, with which settings, and what becomes of
// each finding (reported with its severity, left out, suppressed, baselined), with the counts of the run.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Baseline.hpp"
#include "Discovery.hpp"
#include "Finding.hpp"
#include "Settings.hpp"

namespace tarnwick::lint {

class FileChecker;

struct RunCounts {
    std::size_t files = 0, filesWithFindings = 0;
    std::size_t findings = 0, warnings = 0, infos = 0; // reported ones
    std::size_t failing = 0;                           // reported ones at or above their file's fail-on level
    std::size_t suppressed = 0, baselined = 0;
};

class LintSession {
public:
    // Throws a UsageError for overrides or a configuration that cannot be used, or a baseline that cannot be
    // read: the --baseline option's, or the baseline key's of the working directory's settings. `writeBaseline`
    // is where to write the baseline of this run (relative to the working directory); with a baseline read, the
    // one written is that one pruned, its entries relative to the new file's folder. A place to write that is no
    // regular file (a FIFO, a device) is refused here, before the run.
    LintSession(SettingOverrides overrides, std::string workingDirectory,
                std::optional<std::string> writeBaseline = std::nullopt);

    SettingsResolver& resolver() { return fResolver; }

    // The files to check below `paths`, with the settings of each; on the calling thread. Throws a UsageError
    // for a configuration file met on the way that cannot be used.
    const std::vector<Target>& discover(const std::vector<std::string>& paths);
    // One document held in memory, named `display`, as the only file to check: with the working directory's
    // settings and no directory of its own (external DTDs only through XML catalogs), as for standard input.
    // `utf8`: the bytes are UTF-8 whatever the document declares (text decoded before it came here).
    const std::vector<Target>& useText(std::string text, std::string display, bool utf8 = false);
    const std::vector<Target>& targets() const { return fTargets; }
    const LintSettings& settingsOf(std::size_t index) const { return *fSettings[index]; }

    // Checks the file with the given index with the worker's own checker. Safe on worker threads at once: it
    // reads only immutable settings. The findings come back with the file's severities, without the rules it
    // does not report, and marked when an inline suppression hides them.
    std::vector<Finding> check(FileChecker& checker, std::size_t index) const;

    // A document an editor holds, checked as the file at the absolute `path` would be: that file's settings, its
    // inline suppressions and the baseline's entries for it, `path` naming it for the parser (relative entities,
    // catalogs). An empty `path` (a document never saved) takes the working directory's settings and has no
    // directory of its own. `display` is what Finding::file gets. Counts nothing and writes no baseline; on one
    // thread at a time, as it may read configuration files.
    std::vector<Finding> checkText(FileChecker& checker, std::string_view text, const std::string& path,
                                   const std::string& display);

    // On the calling thread, in the order of the files: marks the findings that the baseline holds, adds
    // baseline-stale findings where it holds more than there are, and counts them all.
    void settle(std::size_t index, std::vector<Finding>& findings);

    // After the last file: the baseline-stale findings of files in the baseline that are gone, each with a target
    // to report them under (already counted), and the baseline written if asked for.
    std::vector<std::pair<Target, std::vector<Finding>>> finish();

    const RunCounts& counts() const { return fCounts; }

    // Whether the findings of the run carry their equations drawn, for at most `perRule` findings of each rule in
    // each file (FileChecker::setDrawPerRule); before run().
    void setDrawPerRule(std::size_t perRule) { fDrawPerRule = perRule; }

    // The whole run after discover() or useText(): checks the files on `jobs` threads, each worker with a
    // checker of its own, and on the calling thread settles each file's findings and hands them to `deliver` in
    // the order of the files, then those of the files gone from the baseline, then writes the baseline if asked
    // to. `waiting` is called on the calling thread about every 100 ms while it waits, with the files checked so
    // far and their findings. `fewerThreads` is told when fewer worker threads could start than `jobs` asked (see
    // RunCallbacks). An exception from a callback stops the run and passes up.
    using Deliver = std::function<void(const Target& target, std::vector<Finding>& findings)>;
    using Waiting = std::function<void(std::size_t filesDone, std::size_t findingsSoFar)>;
    using FewerThreads = std::function<void(unsigned started, unsigned wanted, const std::string& reason)>;
    void run(unsigned jobs, const Deliver& deliver, const Waiting& waiting = {}, const FewerThreads& fewerThreads = {});

private:
    SettingsResolver fResolver;
    std::vector<Target> fTargets;
    std::vector<std::shared_ptr<const LintSettings>> fSettings;
    std::vector<std::string> fAbsolute; // each target's absolute path; empty for standard input
    std::optional<std::string> fText;   // the document of useText()
    bool fTextUtf8 = false;
    std::size_t fDrawPerRule = 0;
    RunCounts fCounts;
    std::optional<Baseline> fBaseline; // the one applied
    std::optional<Baseline> fWritten;  // the one to write
    void count(const std::vector<Finding>& findings, Severity failOn, bool checkedFile = true);
    // Marks what the baseline holds of the file at the absolute `file` and adds its baseline-stale findings.
    void markBaselined(const LintSettings& settings, const std::string& file, const std::string& display,
                       std::vector<Finding>& findings, const std::map<std::string, std::size_t>& now) const;
};

// Applies a file's settings to its findings: drops what it does not report and sets the severities.
void applySettings(const LintSettings& settings, const std::string& absoluteFile, std::vector<Finding>& findings);

} // namespace tarnwick::lint
