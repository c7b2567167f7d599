// Glue between the parts; the only place that knows the real streams, the terminal and the environment.
#include "LintMain.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Discovery.hpp"
#include "FileChecker.hpp"
#include "HtmlReport.hpp"
#include "LintSession.hpp"
#include "Options.hpp"
#include "OutputFile.hpp"
#include "Paths.hpp"
#include "Progress.hpp"
#include "Report.hpp"
#include "StandardDescriptors.hpp"
#include "Transcode.hpp"
#include "XercesSession.hpp"

namespace tarnwick::lint {

namespace {

class OutputError : public std::runtime_error {
public:
    explicit OutputError(int error) : std::runtime_error(std::strerror(error)) {}
};

// Flushes, so that output streams out file by file, and turns a failed write into an OutputError.
void flushOrThrow(std::ostream& out)
{
    errno = 0;
    out.flush();
    if (!out)
        throw OutputError(errno != 0 ? errno : EIO);
}

// SOURCE_DATE_EPOCH when it is a number of seconds, as reproducible builds set it; else now.
long long reportTime()
{
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    if (fixed != nullptr && fixed[0] != '\0' && std::strlen(fixed) < 16 &&
        std::strspn(fixed, "0123456789") == std::strlen(fixed))
        return std::strtoll(fixed, nullptr, 10);
    return static_cast<long long>(std::time(nullptr));
}

// Renames the output file over its place, or fails the run as a write error would.
void commitOutput(std::optional<OutputFile>& file)
{
    if (file && !file->commit())
        throw OutputError(errno != 0 ? errno : EIO);
}

int run(const Options& options)
{
    LintSession session(options.overrides, currentDirectory(), options.writeBaseline);
    std::optional<OutputFile> file;
    if (options.output)
        file.emplace(*options.output);
    std::ostream& out = file ? file->stream() : std::cout;
    if (options.showConfig) {
        out << session.resolver().forPath(*options.showConfig)->describe();
        try {
            flushOrThrow(out);
            commitOutput(file);
        } catch (const OutputError& e) {
            printError(std::cerr, std::string("cannot write the output: ") + e.what());
            return 2;
        }
        return 0;
    }
    const std::vector<Target>& targets = session.discover(options.paths);
    if (options.format == Format::Html && !options.statistics)
        session.setDrawPerRule(kShownInFull);

    ReportStyle style;
    style.quiet = options.quiet;
    style.showSuppressed = options.showSuppressed;
    style.statistics = options.statistics;
    style.color =
        useColor(options.color, !file && ::isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR"), std::getenv("TERM"));
    if (options.format == Format::Sarif)
        style.workingDirectory = currentDirectory();
    if (options.format == Format::Html) {
        style.paths = options.paths;
        style.settings = options.given;
        style.generated = reportTime();
    }
    const std::unique_ptr<Reporter> reporter = makeReporter(options.format, style, out);
    Progress progress(std::cerr, ::isatty(STDERR_FILENO) == 1, targets.size());

    std::size_t delivered = 0;
    const LintSession::Deliver deliver = [&](const Target& target, std::vector<Finding>& findings) {
        // Cleared first: standard error is tied to standard output, so clearing afterwards would flush the
        // findings out ahead of the clearing.
        if (!findings.empty())
            progress.clear();
        reporter->file(target, findings);
        if (!findings.empty())
            flushOrThrow(out);
        if (delivered < targets.size())
            progress.update(++delivered, session.counts().findings);
    };
    const LintSession::Waiting waiting = [&](std::size_t done, std::size_t findings) {
        progress.update(done, findings);
    };

    const LintSession::FewerThreads fewerThreads = [&](unsigned started, unsigned wanted, const std::string& reason) {
        progress.clear();
        std::cerr << "tarnwick-lint: warning: " << started << " of " << wanted << " worker threads could start ("
                  << reason << "); checking " << (started > 0 ? "with those" : "on the main thread") << std::endl;
    };

    try {
        reporter->begin();
        session.run(options.jobs, deliver, waiting, fewerThreads);
        progress.clear();
        reporter->end(summaryOf(session.counts()));
        flushOrThrow(out);
        commitOutput(file);
    } catch (const OutputError& e) {
        progress.clear();
        printError(std::cerr, std::string("cannot write the output: ") + e.what());
        std::cerr.flush();
        return 2;
    }
    return session.counts().failing > 0 && !options.exitZero ? 1 : 0;
}

} // namespace

int lintMain(int argc, char* argv[])
{
    holdClosedStandardDescriptors();
    std::ios::sync_with_stdio(false);
    const CommandLine commandLine =
        parseCommandLine(argc, argv, std::thread::hardware_concurrency(), std::cout, std::cerr);
    if (!commandLine.options)
        return commandLine.status;
    try {
        const XercesSession session;
        return run(*commandLine.options);
    } catch (const UsageError& e) {
        printError(std::cerr, e.message());
    } catch (const xercesc::XMLException& e) {
        printError(std::cerr, Utf8(e.getMessage()).c_str());
    } catch (const OutOfMemory& e) {
        printError(std::cerr, e.what());
    } catch (const std::bad_alloc&) {
        printError(std::cerr, "out of memory");
    } catch (const std::exception& e) {
        printError(std::cerr, e.what());
    }
    std::cerr.flush();
    return 2;
}

} // namespace tarnwick::lint
