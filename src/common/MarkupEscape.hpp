// The one escape for text of a document or a path placed in HTML or XML markup: element content and quoted
// attribute values alike. Nothing it passes can open a tag, an entity, a comment or end an attribute.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// Appends `utf8` escaped: & < > " ' as character references; bytes that are not UTF-8, C0 controls but the tab and
// the line end, DEL and C1 controls as U+FFFD, which markup cannot hold or a reader could be misled by.
inline void appendEscaped(std::string& out, std::string_view utf8)
{
    const auto byte = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            switch (lead) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if ((lead < 0x20 && lead != '\t' && lead != '\n') || lead == 0x7F)
                    out += "\xEF\xBF\xBD";
                else
                    out += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        char32_t code = lead & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0u) == 0x80;
            code = (code << 6) | (byte(i + k) & 0x3Fu);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        valid = valid && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid || code < 0xA0)
            out += "\xEF\xBF\xBD";
        else
            out.append(utf8.substr(i, length));
        i += valid ? length : 1;
    }
}

inline std::string escaped(std::string_view utf8)
{
    std::string out;
    appendEscaped(out, utf8);
    return out;
}

} // namespace tarnwick
