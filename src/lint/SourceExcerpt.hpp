// The lines under the findings of the text format, read back from the file.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::lint {

struct Excerpt {
    std::string text;  // the line, or a window of it with "..." where it was cut; control characters shown as '?'
    std::string caret; // tabs and spaces up to the column, so that a '^' after it stands under the column
};

// Display width of a shown line: a longer one is cut to a window around the column.
inline constexpr std::size_t kExcerptWidth = 160;

// The excerpt of each position, in the order given, reading `in` once from its start; nothing for line 0, a line
// past the end, or a line that is not text (a NUL byte: UTF-16, say). Columns count UTF-16 code units like the
// parser's; line ends are LF, CR LF and CR. Memory stays within the windows whatever the length of the lines.
std::vector<std::optional<Excerpt>> readExcerpts(std::istream& in, const std::vector<Position>& positions);

} // namespace tarnwick::lint
