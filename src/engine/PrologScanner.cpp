// Reads the prolog's bytes as far as the root element's start tag.
#include "PrologScanner.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarnwick::lint {

namespace {

enum class Width { Utf8, Byte, Utf16BE, Utf16LE };

// The prolog read as UTF-16 units: ASCII as itself, anything else as a unit that is no ASCII
// (two for a character outside the basic plane), so that columns count as the locator counts.
class Units {
public:
    Units(const unsigned char* bytes, std::size_t size, std::size_t start, Width width)
        : fBytes(bytes), fSize(size), fAt(start), fWidth(width)
    {}

    // The next unit without taking it; 0 at the end (a NUL is never part of a good prolog).
    char16_t peek(std::size_t ahead = 0) const
    {
        std::size_t at = fAt;
        int pending = fPending;
        char16_t unit = 0;
        for (std::size_t i = 0; i <= ahead; ++i) {
            if (pending > 0) {
                --pending;
                unit = kOther;
                continue;
            }
            if (!decode(at, unit, pending))
                return 0;
        }
        return unit;
    }

    // Takes one unit and moves the position past it.
    char16_t take()
    {
        char16_t unit = 0;
        if (fPending > 0) {
            --fPending;
            unit = kOther;
        } else if (!decode(fAt, unit, fPending)) {
            return 0;
        }
        if (unit == '\n' && fLastWasCR) {
            // CR LF is one line end, counted at the CR.
        } else if (unit == '\n' || unit == '\r') {
            ++fLine;
            fColumn = 1;
        } else {
            ++fColumn;
        }
        fLastWasCR = unit == '\r';
        return unit;
    }

    bool skipPast(const char* end)
    {
        const std::size_t length = std::strlen(end);
        for (;;) {
            bool match = true;
            for (std::size_t i = 0; i < length && match; ++i)
                match = peek(i) == static_cast<unsigned char>(end[i]);
            if (match) {
                for (std::size_t i = 0; i < length; ++i)
                    take();
                return true;
            }
            if (take() == 0)
                return false;
        }
    }

    bool startsWith(const char* text) const
    {
        for (std::size_t i = 0; text[i] != 0; ++i) {
            if (peek(i) != static_cast<unsigned char>(text[i]))
                return false;
        }
        return true;
    }

    Position position() const { return {fLine, fColumn}; }

private:
    static constexpr char16_t kOther = 0xFFFF;

    // Reads the unit at `at`; `pending` gets the further units of the same character.
    bool decode(std::size_t& at, char16_t& unit, int& pending) const
    {
        switch (fWidth) {
        case Width::Utf16BE:
        case Width::Utf16LE:
            if (at + 2 > fSize)
                return false;
            unit = fWidth == Width::Utf16BE ? static_cast<char16_t>(fBytes[at] << 8 | fBytes[at + 1])
                                            : static_cast<char16_t>(fBytes[at + 1] << 8 | fBytes[at]);
            at += 2;
            return true;
        case Width::Byte:
            if (at >= fSize)
                return false;
            unit = fBytes[at] < 0x80 ? fBytes[at] : kOther;
            ++at;
            return true;
        case Width::Utf8:
            break;
        }
        if (at >= fSize)
            return false;
        const unsigned char lead = fBytes[at++];
        if (lead < 0x80) {
            unit = lead;
            return true;
        }
        while (at < fSize && (fBytes[at] & 0xC0) == 0x80)
            ++at;
        unit = kOther;
        pending = lead >= 0xF0 ? 1 : 0;
        return true;
    }

    const unsigned char* fBytes;
    std::size_t fSize;
    std::size_t fAt;
    Width fWidth;
    int fPending = 0;
    std::uint32_t fLine = 1, fColumn = 1;
    bool fLastWasCR = false;
};

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past a comment that starts here, noting its place.
bool skipComment(Units& units, std::vector<CommentPlace>* comments)
{
    const Position start = units.position();
    if (!units.skipPast("-->"))
        return false;
    if (comments != nullptr)
        comments->push_back({start, units.position()});
    return true;
}

// The encoding pseudo-attribute of an XML declaration in an ASCII-compatible document, lower case.
std::string declaredEncoding(const unsigned char* bytes, std::size_t size, std::size_t start)
{
    static const char open[] = "<?xml";
    if (size - start < sizeof open || std::memcmp(bytes + start, open, sizeof open - 1) != 0 ||
        !isSpace(bytes[start + sizeof open - 1]))
        return "";
    std::string declaration;
    for (std::size_t i = start; i + 1 < size && !(bytes[i] == '?' && bytes[i + 1] == '>'); ++i)
        declaration += static_cast<char>(bytes[i]);
    const std::size_t name = declaration.find("encoding");
    if (name == std::string::npos)
        return "";
    const std::size_t quote = declaration.find_first_of("\"'", name);
    if (quote == std::string::npos)
        return "";
    const std::size_t end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string::npos)
        return "";
    std::string value = declaration.substr(quote + 1, end - quote - 1);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return value;
}

bool singleByteEncoding(const std::string& name)
{
    static const char* const prefixes[] = {"iso-8859-",   "iso8859-", "iso_8859-", "latin",
                                           "windows-125", "cp125",    "l1",        "ibm-8859-"};
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

bool asciiEncoding(const std::string& name)
{
    return name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii";
}

// Past "<!DOCTYPE ... >" with its internal subset, whose literals and comments may hold any bracket.
bool skipDoctype(Units& units, std::vector<CommentPlace>* comments)
{
    bool subset = false;
    for (;;) {
        const char16_t c = units.peek();
        if (c == 0)
            return false;
        if (c == '"' || c == '\'') {
            units.take();
            while (units.peek() != c) {
                if (units.take() == 0)
                    return false;
            }
            units.take();
        } else if (subset && units.startsWith("<!--")) {
            if (!skipComment(units, comments))
                return false;
        } else if (subset && units.startsWith("<?")) {
            if (!units.skipPast("?>"))
                return false;
        } else {
            units.take();
            if (c == '[')
                subset = true;
            else if (c == ']')
                subset = false;
            else if (c == '>' && !subset)
                return true;
        }
    }
}

} // namespace

bool findRootStartTag(const unsigned char* bytes, std::size_t size, Position& at, std::vector<CommentPlace>* comments)
{
    // UCS-4, EBCDIC and anything else that does not open with ASCII or UTF-16 is not read here.
    const bool ucs4 = size >= 4 && ((bytes[0] == 0 && bytes[1] == 0) || (bytes[2] == 0 && bytes[3] == 0));
    Width width = Width::Utf8;
    std::size_t start = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start = 3;
    } else if (!ucs4 && size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        width = Width::Utf16BE;
        start = 2;
    } else if (!ucs4 && size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        width = Width::Utf16LE;
        start = 2;
    } else if (!ucs4 && size >= 2 && bytes[0] == 0 && bytes[1] == '<') {
        width = Width::Utf16BE;
    } else if (!ucs4 && size >= 2 && bytes[0] == '<' && bytes[1] == 0) {
        width = Width::Utf16LE;
    } else if (ucs4 || (size >= 1 && bytes[0] != '<' && !isSpace(bytes[0]))) {
        return false;
    }
    if (width == Width::Utf8) {
        const std::string encoding = declaredEncoding(bytes, size, start);
        if (singleByteEncoding(encoding))
            width = Width::Byte;
        else if (!asciiEncoding(encoding))
            return false;
    }

    Units units(bytes, size, start, width);
    for (;;) {
        while (isSpace(units.peek()))
            units.take();
        if (units.peek() != '<')
            return false;
        if (units.startsWith("<?")) {
            if (!units.skipPast("?>"))
                return false;
        } else if (units.startsWith("<!--")) {
            if (!skipComment(units, comments))
                return false;
        } else if (units.startsWith("<!")) {
            if (!skipDoctype(units, comments))
                return false;
        } else {
            at = units.position();
            return true;
        }
    }
}

} // namespace tarnwick::lint
