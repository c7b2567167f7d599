// Drawn with a carriage return and the erase-to-end-of-line sequence, so the line is replaced in place.
#include "Progress.hpp"

namespace tarnwick::lint {

namespace {

constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kInterval = std::chrono::milliseconds(100);

} // namespace

void Progress::update(std::size_t done, std::size_t findings, Clock::time_point now)
{
    if (!fEnabled || now - fStart < kDelay ||
        (fShown && (now - fDrawn < kInterval || (done == fDone && findings == fFindings))))
        return;
    fDone = done;
    fFindings = findings;
    fErr << "\rchecked " << done << " of " << fTotal << (fTotal == 1 ? " file, " : " files, ") << findings
         << (findings == 1 ? " finding" : " findings") << "\x1b[K" << std::flush;
    fDrawn = now;
    fShown = true;
}

void Progress::clear()
{
    if (!fShown)
        return;
    fErr << "\r\x1b[K" << std::flush;
    fShown = false;
}

} // namespace tarnwick::lint
