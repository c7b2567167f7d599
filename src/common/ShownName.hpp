// Names and values of a document as the lint engine's messages and element paths show them: as far
// as kShownBytes of UTF-8, cut before a character, with an ellipsis for the rest. A name written
// once is quoted by every finding below it: whole, one 100 KB name made 20,000 findings gigabytes.
// tarnwick's own messages quote names whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

constexpr std::size_t kShownBytes = 256;
// A parser's message, which may quote several names and a content model, is shown as far as this.
constexpr std::size_t kShownMessageBytes = 1024;
// No XML name holds U+2026, so a shortened name cannot be mistaken for another name.
constexpr char16_t kEllipsis = u'\u2026';
constexpr std::size_t kEllipsisBytes = 3;

// How many UTF-16 units of `text` are shown: all of them when its UTF-8 fits in `limit` bytes, else as
// many whole characters as leave room for the ellipsis. An unpaired surrogate counts as U+FFFD.
inline std::size_t shownLength(std::u16string_view text, std::size_t limit = kShownBytes)
{
    std::size_t bytes = 0;
    std::size_t cut = 0; // the last place where the ellipsis still fits after
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        const bool pair =
            unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        bytes += pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (bytes > limit)
            return cut;
        i += pair ? 2 : 1;
        if (bytes + kEllipsisBytes <= limit)
            cut = i;
    }
    return text.size();
}

// Appends `text` as shown.
inline void appendShown(std::u16string& out, std::u16string_view text)
{
    const std::size_t length = shownLength(text);
    out.append(text.substr(0, length));
    if (length < text.size())
        out += kEllipsis;
}

// `prefix`, `text` as shown, `suffix`: a message that quotes a name or value.
inline std::u16string quotedShown(std::u16string_view prefix, std::u16string_view text, std::u16string_view suffix)
{
    std::u16string message(prefix);
    appendShown(message, text);
    message += suffix;
    return message;
}

} // namespace tarnwick
