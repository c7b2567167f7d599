// UTF-8 <-> UTF-16 conversion for Xerces-C strings, owning its buffer.
#pragma once

#include <string>
#include <type_traits>

#include <xercesc/util/TransService.hpp>

// The code passes u"..." literals and std::u16string data where the library takes XMLCh.
static_assert(std::is_same_v<XMLCh, char16_t>, "XMLCh must be char16_t");

namespace tarnwick {

// Always UTF-8, never the C locale's code page: the program never calls setlocale, and an
// ASCII-only code page would mangle non-ASCII paths, names and messages.
class Utf8 {
public:
    explicit Utf8(const XMLCh* text) : fStr(text ? text : u"", "UTF-8") {}
    Utf8(const XMLCh* text, XMLSize_t length) : fStr(text ? text : u"", text ? length : 0, "UTF-8") {}
    const char* c_str() const { return reinterpret_cast<const char*>(fStr.str()); }
    XMLSize_t length() const { return fStr.length(); }

private:
    xercesc::TranscodeToStr fStr;
};

class Utf16 {
public:
    explicit Utf16(const char* text)
        : fStr(reinterpret_cast<const XMLByte*>(text), std::char_traits<char>::length(text), "UTF-8")
    {}
    const XMLCh* c_str() const { return fStr.str(); }

private:
    xercesc::TranscodeFromStr fStr;
};

// Appends one code point in UTF-8.
inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Bytes that are mostly UTF-8, such as a file name: each byte that does not belong to a well-formed
// sequence becomes U+FFFD. Sets `exact` to whether none did.
inline std::u16string lossyUtf16(const std::string& bytes, bool* exact = nullptr)
{
    std::u16string text;
    text.reserve(bytes.size());
    bool clean = true;
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0u) == 0x80;
            code = (code << 6) | (byte(i + k) & 0x3Fu);
        }
        valid = valid && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            text += u'\uFFFD';
            clean = false;
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
        i += length;
    }
    if (exact != nullptr)
        *exact = clean;
    return text;
}

} // namespace tarnwick
