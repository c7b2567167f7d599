// The output formats, written to an injected stream.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Discovery.hpp"
#include "Finding.hpp"
#include "LintSession.hpp"
#include "Options.hpp"

namespace tarnwick::lint {

struct Summary {
    std::size_t files = 0;
    std::size_t filesWithFindings = 0;
    std::size_t findings = 0;
    std::size_t warnings = 0;                  // of the findings
    std::size_t infos = 0;                     // of the findings
    std::size_t suppressed = 0, baselined = 0; // besides the findings
};

struct ReportStyle {
    bool quiet = false;           // text and json: the summary only; sarif: no effect (a log has no summary)
    bool color = false;           // text only
    std::string workingDirectory; // sarif: file URIs are made relative to it
    bool showSuppressed = false;  // text, json, sarif: suppressed and baselined findings are listed, marked
    bool statistics = false;      // any format: a count per rule instead
    // html: the paths checked, the settings given that differ from the defaults ("--profile cellml"), and when the
    // report was made, in seconds since the epoch (SOURCE_DATE_EPOCH when set).
    std::vector<std::string> paths, settings;
    long long generated = 0;
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void begin() {}
    // The findings of one file, possibly none; called for every file in the order of the run.
    virtual void file(const Target& target, const std::vector<Finding>& findings) = 0;
    virtual void end(const Summary& summary) = 0;
};

std::unique_ptr<Reporter> makeReporter(Format format, const ReportStyle& style, std::ostream& out);

// "error" or "warning": the word for the severity in every format (SARIF's level too).
const char* severityName(Severity severity);

// "7 findings in 3 of 412 files", singular where the count is one; the suppressed and baselined ones after it.
std::string summaryLine(const Summary& summary);

Summary summaryOf(const RunCounts& counts);

// The SARIF artifact URI of `path`: relative to `workingDirectory` when the file lies below it, else an absolute
// file URI; percent-encoded. Empty for standard input. `workingDirectory` is absolute.
std::string artifactUri(const std::string& path, const std::string& workingDirectory);

} // namespace tarnwick::lint
