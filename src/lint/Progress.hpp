// The progress line on standard error of a long run on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>

namespace tarnwick::lint {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // `enabled` only when standard error is a terminal: the line is made of a carriage return and an erase.
    Progress(std::ostream& err, bool enabled, std::size_t total, Clock::time_point start = Clock::now())
        : fErr(err), fEnabled(enabled), fTotal(total), fStart(start)
    {}

    // Redraws the line when the counts changed, at most ten times a second, not before the run has lasted half a
    // second.
    void update(std::size_t done, std::size_t findings, Clock::time_point now = Clock::now());
    // Removes the line, before other output goes to the terminal.
    void clear();

private:
    std::ostream& fErr;
    bool fEnabled;
    std::size_t fTotal;
    Clock::time_point fStart;
    Clock::time_point fDrawn{};
    bool fShown = false;
    std::size_t fDone = 0;
    std::size_t fFindings = 0;
};

} // namespace tarnwick::lint
