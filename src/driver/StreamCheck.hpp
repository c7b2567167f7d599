// The decision on the stream: a document that passes cleanly needs no DOM at all.
#pragma once

#include <cstddef>
#include <optional>

namespace tarnwick {

// The number of MathML math elements of the regular file at `path` when it parses without an
// error, warning or limit and every equation keeps the rules; nothing when it does not, or when
// the input is no regular file (it could not be read a second time for the report).
std::optional<std::size_t> passesOnStream(const char* path);

} // namespace tarnwick
