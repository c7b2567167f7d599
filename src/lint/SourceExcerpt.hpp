// The lines under the findings of the text format, read back from the file.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::lint {

struct Excerpt {
    std::string text;  // the line, or a window of it with "..." where it was cut; in UTF-8, control characters as '?'
    std::string caret; // tabs and spaces up to the column, so that a '^' after it stands under the column
};

// Display width of a shown line: a longer one is cut to a window around the column.
inline constexpr std::size_t kExcerptWidth = 160;

// Appends text for a terminal: what could steer it (C0 and C1 control characters but the tab, DEL, and the line
// and paragraph separators) escaped, and bytes that are not UTF-8 as U+FFFD. The text format passes every line
// through it ("\x1B", "\u2028"), its source excerpts one character at a time ('?', one column, so that the caret
// stays under its column).
void appendShown(std::string& out, char32_t character);
void appendShown(std::string& out, std::string_view utf8);
std::string shown(std::string_view utf8);

// The excerpt of each position, in the order given, reading `in` once from its start; nothing for line 0, a line
// past the end, a line that is not text (a NUL character), or an encoding the XML library cannot transcode. The
// file is read in its encoding as the parser reads it: a byte order mark or the first bytes, then the encoding
// its XML or text declaration names, transcoded by the XML library (initialised) for any but UTF-8. Lines and
// columns count as the parser's locator counts: columns in UTF-16 code units; line ends LF, CR LF and CR, and in
// XML 1.1 also NEL, U+2028 and CR NEL. `xml11` is the version of the document when `in` is an external entity of
// it; unset, the file's own declaration says. Memory stays within the windows whatever the length of the lines.
std::vector<std::optional<Excerpt>> readExcerpts(std::istream& in, const std::vector<Position>& positions,
                                                 std::optional<bool> xml11 = std::nullopt);

// Whether the document in `in` declares XML 1.1, read from its first bytes.
bool declaresXml11(std::istream& in);

} // namespace tarnwick::lint
