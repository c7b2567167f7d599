// The command line of tarnwick-lint.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Finding.hpp"
#include "Settings.hpp"

namespace tarnwick::lint {

enum class Format { Text, Json, Sarif, Github, Gitlab, Html };
enum class ColorMode { Auto, Always, Never };

struct Options {
    std::vector<std::string> paths; // files, directories, or "-" for standard input, in the order given
    Format format = Format::Text;
    unsigned jobs = 1;
    bool quiet = false;
    ColorMode color = ColorMode::Auto;
    // Selection, severities, profile, fail-on, globs, configuration file: handed to the settings as they are.
    SettingOverrides overrides;
    std::optional<std::string> showConfig; // print the settings for this path and end
    bool exitZero = false;                 // findings do not fail the run
    std::optional<std::string> writeBaseline;
    bool showSuppressed = false; // list suppressed and baselined findings, marked
    bool statistics = false;     // a count per rule instead of the findings
    // Where the output goes instead of standard output: a new file in its folder, renamed over it when complete.
    std::optional<std::string> output;
    // What the command line sets besides the paths, the format and the output, as given ("--profile cellml").
    std::vector<std::string> given;
};

// *.xml *.cellml *.mml *.xhtml
const std::vector<std::string>& defaultIncludes();

// What the command line asks for: options to run with, or, when the run ends here (--help and --version with
// status 0 after writing to `out`; a usage error with status 2 after writing to `err`), no options.
struct CommandLine {
    std::optional<Options> options;
    int status = 0;
};

CommandLine parseCommandLine(int argc, const char* const argv[], unsigned defaultJobs, std::ostream& out,
                             std::ostream& err);

// Writes "tarnwick-lint: MESSAGE" and a line end to `err`, the message with the text format's escapes: a key, a
// glob or a path it quotes may hold a line end (that could start a CI workflow command of its own), an escape
// sequence or a NUL. Every message of tarnwick-lint on standard error passes through it.
void printError(std::ostream& err, std::string_view message);

// Whether to colour the text format: `noColor` and `term` are the values of NO_COLOR and TERM (null when unset).
bool useColor(ColorMode mode, bool isTerminal, const char* noColor, const char* term);

} // namespace tarnwick::lint
