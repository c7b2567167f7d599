// One pass over the file collects, for each wanted position, a bounded window of its line.
#include "SourceExcerpt.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace tarnwick::lint {

namespace {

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

class LineScanner {
public:
    explicit LineScanner(std::istream& in) : fBuf(*in.rdbuf()) {}

    // Skips to the start of line `line` (1-based); false at the end of the input.
    bool skipTo(std::uint32_t line)
    {
        while (fLine < line) {
            const int c = fBuf.sbumpc();
            if (c == std::char_traits<char>::eof())
                return false;
            if (c == '\n' || c == '\r')
                endLine(c);
        }
        return true;
    }

    // Reads the current line into the collectors, which are sorted by window start; true when the line exists.
    bool read(std::vector<Collector*>& collectors)
    {
        if (fBuf.sgetc() == std::char_traits<char>::eof())
            return false;
        std::uint64_t unit = 0;
        std::size_t first = 0; // collectors before this one have had their whole window
        const bool firstLine = fLine == 1;
        char sequence[4];
        for (;;) {
            const int c = fBuf.sbumpc();
            if (c == std::char_traits<char>::eof())
                break;
            if (c == '\n' || c == '\r') {
                endLine(c);
                break;
            }
            const auto lead = static_cast<unsigned char>(c);
            unsigned length = lengthOf(lead);
            sequence[0] = static_cast<char>(c);
            unsigned got = 1;
            while (got < length) {
                const int next = fBuf.sgetc();
                if (next == std::char_traits<char>::eof() || (static_cast<unsigned>(next) & 0xC0U) != 0x80U)
                    break;
                sequence[got++] = static_cast<char>(fBuf.sbumpc());
            }
            length = got; // a cut sequence (not UTF-8: the parser refused it) is one unit
            if (firstLine && unit == 0 && length == 3 && static_cast<unsigned char>(sequence[0]) == 0xEF &&
                static_cast<unsigned char>(sequence[1]) == 0xBB && static_cast<unsigned char>(sequence[2]) == 0xBF)
                continue;                               // the byte order mark is not a column
            const unsigned units = length == 4 ? 2 : 1; // a surrogate pair
            for (std::size_t i = first; i < collectors.size(); ++i) {
                Collector& to = *collectors[i];
                if (unit < to.start)
                    break;
                if (unit >= to.start + kExcerptWidth) {
                    if (i == first)
                        ++first;
                    continue;
                }
                append(to, sequence, length, unit);
            }
            unit += units;
        }
        for (Collector* to : collectors)
            finish(*to, unit);
        return true;
    }

private:
    void endLine(int c)
    {
        if (c == '\r' && fBuf.sgetc() == '\n')
            fBuf.sbumpc();
        ++fLine;
    }

    static void append(Collector& to, const char* sequence, unsigned length, std::uint64_t unit)
    {
        const auto lead = static_cast<unsigned char>(sequence[0]);
        if (length == 1 && lead == 0) {
            to.binary = true;
            return;
        }
        const bool control = length == 1 && (lead < 0x20 || lead == 0x7F) && lead != '\t';
        if (control)
            to.bytes += '?';
        else
            to.bytes.append(sequence, length);
        if (unit + 1 < to.column)
            to.caret += lead == '\t' ? '\t' : ' ';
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

    std::streambuf& fBuf;
    std::uint32_t fLine = 1;
};

} // namespace

std::vector<std::optional<Excerpt>> readExcerpts(std::istream& in, const std::vector<Position>& positions)
{
    std::vector<std::optional<Excerpt>> excerpts(positions.size());
    std::vector<Collector> collectors;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i].line > 0)
            collectors.push_back({i, positions[i].column, windowStart(positions[i].column), {}, {}});
    }
    std::stable_sort(collectors.begin(), collectors.end(), [&](const Collector& a, const Collector& b) {
        const Position& pa = positions[a.request];
        const Position& pb = positions[b.request];
        return pa.line != pb.line ? pa.line < pb.line : a.start < b.start;
    });

    LineScanner scanner(in);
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
