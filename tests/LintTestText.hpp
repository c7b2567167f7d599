// Document text in the units the parser counts columns in, for the lint engine's tests.
#pragma once

#include <string>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::lint::testing {

// UTF-8 to UTF-16; the input is assumed well-formed.
inline std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += 1 + extra;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Where the unit at `offset` lies, counted as the parser counts: CR LF, CR and LF each end a line,
// every UTF-16 unit is one column.
inline Position positionOf(const std::u16string& text, std::size_t offset)
{
    Position at{1, 1};
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        if (text[i] == u'\n' || text[i] == u'\r') {
            ++at.line;
            at.column = 1;
        } else {
            ++at.column;
        }
    }
    return at;
}

// Offsets of line and column pairs in one text.
class LineIndex {
public:
    explicit LineIndex(const std::u16string& text) : fSize(text.size())
    {
        fStarts.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                continue;
            if (text[i] == u'\n' || text[i] == u'\r')
                fStarts.push_back(i + 1);
        }
    }

    // npos when the text has no such place.
    std::size_t offsetOf(Position at) const
    {
        if (at.line == 0 || at.column == 0 || at.line > fStarts.size())
            return std::u16string::npos;
        const std::size_t offset = fStarts[at.line - 1] + at.column - 1;
        const std::size_t end = at.line < fStarts.size() ? fStarts[at.line] : fSize + 1;
        return offset < end ? offset : std::u16string::npos;
    }

private:
    std::vector<std::size_t> fStarts;
    std::size_t fSize;
};

// True when the start tag of `qname` (whole name) begins at offset `at`.
inline bool startTagAt(const std::u16string& text, std::size_t at, const std::u16string& qname)
{
    const std::u16string tag = u"<" + qname;
    if (at == std::u16string::npos || text.compare(at, tag.size(), tag) != 0)
        return false;
    const char16_t after = at + tag.size() < text.size() ? text[at + tag.size()] : u' ';
    return after == u' ' || after == u'>' || after == u'/' || after == u'\n' || after == u'\r' || after == u'\t';
}

} // namespace tarnwick::lint::testing
