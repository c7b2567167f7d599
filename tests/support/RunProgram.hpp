// Runs a program with captured standard output and error, for end-to-end tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct RunResult {
    int status = -1; // exit status, or -1 when the process did not exit normally
    int signal = 0;  // the signal that ended it, if any
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct RunOptions {
    // Written to standard input through a pipe while the program runs; without it, standard input
    // is /dev/null.
    std::optional<std::string> input;
    // Standard output goes to this file (for instance /dev/full) instead of being captured.
    std::string outputPath;
    int timeoutSeconds = 120;
    // Where the program runs; empty: the test's own directory.
    std::string workingDirectory;
};

// Runs `program` with `args`, killing it after the timeout. The captured streams pass through
// files in `scratchDir`.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratchDir,
                     const RunOptions& options);
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratchDir,
                     int timeoutSeconds = 120);

std::string readFile(const std::string& path);

} // namespace tarnwick::testing
