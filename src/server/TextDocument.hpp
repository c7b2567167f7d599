// An open document's text and its places: the parser's lines and UTF-16 columns, an editor's positions in the
// negotiated encoding, and byte offsets into the UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::server {

enum class Encoding { Utf16, Utf8 };

// 0-based, as editors count: the column in code units of the negotiated encoding.
struct EditorPosition {
    std::uint32_t line = 0, character = 0;
};

// The start of each line of a text, with lines ended by LF, CR LF and CR, as both the parser and editors end them.
class LineIndex {
public:
    explicit LineIndex(std::string_view text);

    // The byte offset of a parser's place (1-based line, 1-based column in UTF-16 code units), clamped to the
    // text; a place inside a character that is two code units long is its start.
    std::size_t offsetOf(lint::Position at) const;
    // The byte offset of an editor's position, clamped to its line.
    std::size_t offsetOf(EditorPosition at, Encoding encoding) const;
    EditorPosition positionOf(std::size_t offset, Encoding encoding) const;
    // The offset just past the last character of the line that holds `offset`, before its line end.
    std::size_t lineEnd(std::size_t offset) const;
    std::size_t lineStart(std::size_t offset) const;

private:
    // The offset `units` code units into the line starting at `start`, not past its end.
    std::size_t advance(std::size_t start, std::size_t units, Encoding encoding) const;
    std::size_t lineOf(std::size_t offset) const;

    std::string_view fText;
    std::vector<std::size_t> fStarts;
};

} // namespace tarnwick::server
