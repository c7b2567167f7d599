// One pass over the file collects, for each wanted position, a bounded window of its line. The file is decoded to
// UTF-16 code units, the parser's own unit, so that lines and columns count as its locator counts.
#include "SourceExcerpt.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <xercesc/framework/XMLRecognizer.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Transcode.hpp"

namespace tarnwick::lint {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char16_t kNel = 0x85;
constexpr char16_t kLineSeparator = 0x2028;

// Bytes of the sequence that `lead` starts (1 for a stray continuation byte or an invalid lead).
unsigned lengthOf(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// One UTF-8 sequence from bytes[0 .. size): its character (U+FFFD for a cut or invalid one) and its length.
char32_t decodeUtf8(const unsigned char* bytes, std::size_t size, unsigned& length)
{
    const unsigned wanted = lengthOf(bytes[0]);
    length = 1;
    while (length < wanted && length < size && (bytes[length] & 0xC0U) == 0x80U)
        ++length;
    if (wanted == 1)
        return bytes[0] < 0x80 ? bytes[0] : kReplacement;
    if (length < wanted)
        return kReplacement; // a cut sequence (not UTF-8: the parser refused it) is one unit
    char32_t c = bytes[0] & (0xFFU >> (wanted + 1));
    for (unsigned i = 1; i < length; ++i)
        c = c << 6 | (bytes[i] & 0x3FU);
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[wanted] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return kReplacement;
    return c;
}

bool steers(char32_t c) { return (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; }

// The file as UTF-16 code units, decoded in blocks: UTF-8 here (bad bytes as U+FFFD), any other encoding by the
// XML library's transcoder.
class UnitReader {
public:
    static constexpr std::size_t kBlock = std::size_t{16} * 1024;
    static constexpr int kEnd = -1;

    explicit UnitReader(std::istream& in) : fBuf(*in.rdbuf()) {}

    // Reads the first block and settles the encoding and version; false when the encoding cannot be read.
    bool open(std::optional<bool> xml11)
    {
        fill();
        const xercesc::XMLRecognizer::Encodings family =
            xercesc::XMLRecognizer::basicEncodingProbe(fBytes.data() + fByteAt, fByteEnd - fByteAt);
        std::u16string encoding; // empty: UTF-8 read here
        std::u16string head;     // the first characters, where a declaration is
        const std::size_t available = std::min<std::size_t>(fByteEnd - fByteAt, 512);
        switch (family) {
        case xercesc::XMLRecognizer::UTF_8:
        case xercesc::XMLRecognizer::US_ASCII:
            for (std::size_t i = available >= 3 && fBytes[0] == 0xEF && fBytes[1] == 0xBB && fBytes[2] == 0xBF ? 3 : 0;
                 i < available && fBytes[i] < 0x80; ++i)
                head += static_cast<char16_t>(fBytes[i]);
            break;
        default:
            encoding = xercesc::XMLRecognizer::nameForEncoding(family);
            if (!makeTranscoder(encoding.c_str()))
                return false;
            head = transcodeHead(available);
            break;
        }
        const std::u16string declared = declaration(head, u"encoding");
        fXml11 = xml11 ? *xml11 : declaration(head, u"version") == u"1.1";
        // UTF-16 and UCS-4 keep the byte order found; an ASCII or EBCDIC family takes the encoding declared.
        if (!declared.empty() &&
            (family == xercesc::XMLRecognizer::UTF_8 || family == xercesc::XMLRecognizer::US_ASCII ||
             family == xercesc::XMLRecognizer::EBCDIC))
            encoding = declared;
        std::u16string upper = encoding;
        for (char16_t& c : upper)
            c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        if (upper.empty() || upper == u"UTF-8" || upper == u"UTF8" || upper == u"US-ASCII" || upper == u"ASCII") {
            fTranscoder.reset();
            return true;
        }
        return makeTranscoder(encoding.c_str());
    }

    bool xml11() const { return fXml11; }

    int peek()
    {
        if (fUnitAt == fUnits.size() && !decode())
            return kEnd;
        return fUnits[fUnitAt];
    }

    int next()
    {
        const int unit = peek();
        if (unit != kEnd)
            ++fUnitAt;
        return unit;
    }

private:
    bool makeTranscoder(const XMLCh* name)
    {
        if (xercesc::XMLPlatformUtils::fgTransService == nullptr)
            return false;
        xercesc::XMLTransService::Codes result = xercesc::XMLTransService::Ok;
        fTranscoder.reset(xercesc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(name, result, kBlock));
        return fTranscoder != nullptr && result == xercesc::XMLTransService::Ok;
    }

    // The first `count` bytes transcoded, without taking them.
    std::u16string transcodeHead(std::size_t count)
    {
        std::u16string head(count, u'\0');
        std::vector<unsigned char> sizes(count);
        XMLSize_t eaten = 0;
        try {
            head.resize(fTranscoder->transcodeFrom(fBytes.data(), count, reinterpret_cast<XMLCh*>(head.data()), count,
                                                   eaten, sizes.data()));
        } catch (const xercesc::XMLException&) {
            head.clear();
        }
        return head;
    }

    // The value of pseudo-attribute `name` of the XML or text declaration at the start of `head`.
    static std::u16string declaration(const std::u16string& head, const std::u16string& name)
    {
        const std::size_t start = !head.empty() && head[0] == u'\uFEFF' ? 1 : 0;
        if (head.compare(start, 5, u"<?xml") != 0)
            return {};
        const std::size_t end = head.find(u"?>", start);
        const std::u16string decl = head.substr(start, end == std::u16string::npos ? head.size() : end - start);
        const std::size_t at = decl.find(name);
        if (at == std::u16string::npos)
            return {};
        const std::size_t quote = decl.find_first_of(u"\"'", at + name.size());
        if (quote == std::u16string::npos)
            return {};
        const std::size_t close = decl.find(decl[quote], quote + 1);
        return close == std::u16string::npos ? std::u16string() : decl.substr(quote + 1, close - quote - 1);
    }

    // Moves what is left of the bytes to the front and reads more behind it; false when none came.
    bool fill()
    {
        if (fEnd)
            return false;
        fBytes.erase(fBytes.begin(), fBytes.begin() + static_cast<std::ptrdiff_t>(fByteAt));
        fByteEnd -= fByteAt;
        fByteAt = 0;
        fBytes.resize(fByteEnd + kBlock);
        const std::streamsize got =
            fBuf.sgetn(reinterpret_cast<char*>(fBytes.data() + fByteEnd), static_cast<std::streamsize>(kBlock));
        if (got <= 0) {
            fEnd = true;
            return false;
        }
        fByteEnd += static_cast<std::size_t>(got);
        return true;
    }

    // Decodes the next units; false at the end of the input.
    bool decode()
    {
        fUnits.clear();
        fUnitAt = 0;
        while (fUnits.empty()) {
            if (fByteEnd - fByteAt < 4 && !fEnd)
                fill();
            if (fByteAt == fByteEnd)
                return false;
            if (fTranscoder == nullptr)
                decodeUtf8Block();
            else if (!transcodeBlock())
                return false;
            if (fFirst && !fUnits.empty()) {
                fFirst = false;
                if (fUnits.front() == 0xFEFF)
                    fUnits.erase(fUnits.begin()); // the byte order mark is not a column
            }
        }
        return true;
    }

    void decodeUtf8Block()
    {
        while (fByteAt < fByteEnd && fUnits.size() < kBlock) {
            // A sequence cut by the end of the block waits for the next one.
            if (fByteEnd - fByteAt < 4 && !fEnd && lengthOf(fBytes[fByteAt]) > fByteEnd - fByteAt)
                break;
            unsigned length = 1;
            const char32_t c = decodeUtf8(fBytes.data() + fByteAt, fByteEnd - fByteAt, length);
            fByteAt += length;
            if (c >= 0x10000) {
                fUnits.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                fUnits.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                fUnits.push_back(static_cast<char16_t>(c));
            }
        }
    }

    bool transcodeBlock()
    {
        fUnits.resize(kBlock);
        fSizes.resize(kBlock);
        XMLSize_t eaten = 0;
        XMLSize_t made = 0;
        bool failed = false;
        try {
            made = fTranscoder->transcodeFrom(fBytes.data() + fByteAt, fByteEnd - fByteAt,
                                              reinterpret_cast<XMLCh*>(fUnits.data()), kBlock, eaten, fSizes.data());
        } catch (const xercesc::XMLException&) {
            made = 0;
            eaten = 0;
            failed = true;
        }
        fUnits.resize(made);
        fByteAt += eaten;
        if (made == 0 && eaten == 0) {
            // A character cut by the end of the block waits for more bytes; a fault the transcoder stopped at, or
            // bytes left at the end that make no character, end the text.
            if (!failed && fill())
                return true;
            fByteAt = fByteEnd;
            fEnd = true;
            return false;
        }
        return true;
    }

    std::streambuf& fBuf;
    std::unique_ptr<xercesc::XMLTranscoder> fTranscoder;
    std::vector<unsigned char> fBytes;
    std::size_t fByteAt = 0, fByteEnd = 0;
    bool fEnd = false;
    std::u16string fUnits;
    std::size_t fUnitAt = 0;
    std::vector<unsigned char> fSizes;
    bool fFirst = true;
    bool fXml11 = false;
};

// Where a window of a line starts, in code units: 0 when the column is near enough to the start to show the
// beginning of the line; else a little before the column.
std::uint64_t windowStart(std::uint32_t column)
{
    const std::uint64_t caret = column > 0 ? column - 1 : 0;
    constexpr std::uint64_t kLead = kExcerptWidth / 2;
    return caret + kLead / 2 < kExcerptWidth ? 0 : caret - kLead;
}

struct Collector {
    std::size_t request; // index into the positions
    std::uint32_t column;
    std::uint64_t start; // first code unit of the window
    std::string bytes;   // the window, control characters already replaced
    std::string caret;
    bool binary = false;
};

class LineScanner {
public:
    explicit LineScanner(UnitReader& units) : fUnits(units), fXml11(units.xml11()) {}

    // Skips to the start of line `line` (1-based); false at the end of the input.
    bool skipTo(std::uint32_t line)
    {
        while (fLine < line) {
            const int c = fUnits.next();
            if (c == UnitReader::kEnd)
                return false;
            if (isLineEnd(c))
                endLine(c);
        }
        return true;
    }

    // Reads the current line into the collectors, which are sorted by window start; true when the line exists.
    bool read(std::vector<Collector*>& collectors)
    {
        if (fUnits.peek() == UnitReader::kEnd)
            return false;
        std::uint64_t unit = 0;
        std::size_t first = 0; // collectors before this one have had their whole window
        for (;;) {
            const int c = fUnits.next();
            if (c == UnitReader::kEnd)
                break;
            if (isLineEnd(c)) {
                endLine(c);
                break;
            }
            auto character = static_cast<char32_t>(c);
            unsigned units = 1;
            if (c >= 0xD800 && c < 0xDC00 && fUnits.peek() >= 0xDC00 && fUnits.peek() < 0xE000) {
                character = 0x10000 + ((character - 0xD800) << 10) + (static_cast<char32_t>(fUnits.next()) - 0xDC00);
                units = 2; // a surrogate pair
            } else if (c >= 0xD800 && c < 0xE000) {
                character = kReplacement;
            }
            for (std::size_t i = first; i < collectors.size(); ++i) {
                Collector& to = *collectors[i];
                if (unit < to.start)
                    break;
                if (unit >= to.start + kExcerptWidth) {
                    if (i == first)
                        ++first;
                    continue;
                }
                append(to, character, unit);
            }
            unit += units;
        }
        for (Collector* to : collectors)
            finish(*to, unit);
        return true;
    }

private:
    bool isLineEnd(int c) const { return c == '\n' || c == '\r' || (fXml11 && (c == kNel || c == kLineSeparator)); }

    void endLine(int c)
    {
        if (c == '\r' && (fUnits.peek() == '\n' || (fXml11 && fUnits.peek() == kNel)))
            fUnits.next();
        ++fLine;
    }

    static void append(Collector& to, char32_t character, std::uint64_t unit)
    {
        if (character == 0) {
            to.binary = true;
            return;
        }
        appendShown(to.bytes, character);
        if (unit + 1 < to.column)
            to.caret += character == '\t' ? '\t' : ' ';
    }

    static void finish(Collector& to, std::uint64_t lineUnits)
    {
        if (to.start > 0) {
            to.bytes.insert(0, "...");
            to.caret.insert(0, "   ");
        }
        if (lineUnits > to.start + kExcerptWidth)
            to.bytes += "...";
        // A column past the end of the line (where the parser found it cut short) still gets its caret.
        const std::uint64_t shown = std::max(lineUnits, to.start);
        if (to.column > shown + 1 && to.column - 1 - shown < kExcerptWidth)
            to.caret.append(static_cast<std::size_t>(to.column - 1 - shown), ' ');
    }

    UnitReader& fUnits;
    bool fXml11;
    std::uint32_t fLine = 1;
};

} // namespace

void appendShown(std::string& out, char32_t character)
{
    if (steers(character))
        out += '?';
    else
        appendUtf8(out, character);
}

void appendShown(std::string& out, std::string_view utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F) { // the common case, byte for byte
            out += static_cast<char>(bytes[i++]);
            continue;
        }
        unsigned length = 1;
        const char32_t character = decodeUtf8(bytes + i, utf8.size() - i, length);
        i += length;
        // A whole line can afford the escape that says which character it was.
        if (steers(character)) {
            static const char digits[] = "0123456789ABCDEF";
            out += character < 0x100 ? "\\x" : "\\u";
            for (int shift = character < 0x100 ? 4 : 12; shift >= 0; shift -= 4)
                out += digits[(character >> shift) & 0xF];
            continue;
        }
        appendShown(out, character);
    }
}

std::string shown(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    appendShown(out, utf8);
    return out;
}

bool declaresXml11(std::istream& in)
{
    UnitReader units(in);
    return units.open(std::nullopt) && units.xml11();
}

std::vector<std::optional<Excerpt>> readExcerpts(std::istream& in, const std::vector<Position>& positions,
                                                 std::optional<bool> xml11)
{
    std::vector<std::optional<Excerpt>> excerpts(positions.size());
    std::vector<Collector> collectors;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i].line > 0)
            collectors.push_back({i, positions[i].column, windowStart(positions[i].column), {}, {}});
    }
    if (collectors.empty())
        return excerpts;
    std::stable_sort(collectors.begin(), collectors.end(), [&](const Collector& a, const Collector& b) {
        const Position& pa = positions[a.request];
        const Position& pb = positions[b.request];
        return pa.line != pb.line ? pa.line < pb.line : a.start < b.start;
    });

    UnitReader units(in);
    if (!units.open(xml11))
        return excerpts;
    LineScanner scanner(units);
    std::vector<Collector*> sameLine;
    for (std::size_t i = 0; i < collectors.size();) {
        const std::uint32_t line = positions[collectors[i].request].line;
        sameLine.clear();
        for (; i < collectors.size() && positions[collectors[i].request].line == line; ++i)
            sameLine.push_back(&collectors[i]);
        if (!scanner.skipTo(line) || !scanner.read(sameLine))
            break;
        for (Collector* done : sameLine) {
            if (!done->binary)
                excerpts[done->request] = Excerpt{std::move(done->bytes), std::move(done->caret)};
        }
    }
    return excerpts;
}

} // namespace tarnwick::lint
