// Places in an open document.
#include "TextDocument.hpp"

#include <algorithm>

namespace tarnwick::server {

namespace {

// The length in bytes of the UTF-8 sequence that starts with `lead`; a stray byte counts as one.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

LineIndex::LineIndex(std::string_view text) : fText(text)
{
    fStarts.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            fStarts.push_back(i + 1);
    }
}

std::size_t LineIndex::lineEnd(std::size_t offset) const
{
    const std::size_t line = lineOf(offset);
    std::size_t end = line + 1 < fStarts.size() ? fStarts[line + 1] : fText.size();
    while (end > fStarts[line] && (fText[end - 1] == '\n' || fText[end - 1] == '\r'))
        --end;
    return end;
}

std::size_t LineIndex::lineStart(std::size_t offset) const { return fStarts[lineOf(offset)]; }

std::size_t LineIndex::lineOf(std::size_t offset) const
{
    return static_cast<std::size_t>(std::upper_bound(fStarts.begin(), fStarts.end(), offset) - fStarts.begin()) - 1;
}

std::size_t LineIndex::advance(std::size_t start, std::size_t units, Encoding encoding) const
{
    const std::size_t end = lineEnd(start);
    std::size_t at = start;
    while (units > 0 && at < end) {
        const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(fText[at])), end - at);
        const std::size_t cost = encoding == Encoding::Utf8 ? length : length == 4 ? 2 : 1;
        if (cost > units)
            break;
        units -= cost;
        at += length;
    }
    return at;
}

std::size_t LineIndex::offsetOf(lint::Position at) const
{
    if (at.line == 0)
        return 0;
    if (at.line > fStarts.size())
        return fText.size();
    return advance(fStarts[at.line - 1], at.column > 0 ? at.column - 1 : 0, Encoding::Utf16);
}

std::size_t LineIndex::offsetOf(EditorPosition at, Encoding encoding) const
{
    if (at.line >= fStarts.size())
        return fText.size();
    return advance(fStarts[at.line], at.character, encoding);
}

EditorPosition LineIndex::positionOf(std::size_t offset, Encoding encoding) const
{
    offset = std::min(offset, fText.size());
    const std::size_t line = lineOf(offset);
    std::uint32_t character = 0;
    for (std::size_t at = fStarts[line]; at < offset;) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(fText[at]));
        character += static_cast<std::uint32_t>(encoding == Encoding::Utf8 ? std::min(length, offset - at)
                                                : length == 4              ? 2
                                                                           : 1);
        at += length;
    }
    return {static_cast<std::uint32_t>(line), character};
}

} // namespace tarnwick::server
