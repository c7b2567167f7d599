// The decision on the stream: a document that passes cleanly needs no DOM at all.
#pragma once

#include <cstddef>

namespace tarnwick {

struct StreamVerdict {
    // The regular file parsed without an error, warning or limit and every equation kept the rules.
    bool passed = false;
    // Passed: the number of MathML math elements, as the DOM lists them. Otherwise the number of
    // them, from the first, that the stream saw pass before the first broken rule: the report need
    // not check them again.
    std::size_t maths = 0;
};

// Reads the file at `path` once; input that is no regular file could not be read a second time
// for the report, and is left to it whole.
StreamVerdict decideOnStream(const char* path);

} // namespace tarnwick
