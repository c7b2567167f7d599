// UTF-8 <-> UTF-16 conversion for Xerces-C strings, owning its buffer.
#pragma once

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

} // namespace tarnwick
