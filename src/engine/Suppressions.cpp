// No "--" separator as other linters have: the XML parser rejects a comment holding it, and with it the document.
#include "Suppressions.hpp"

#include <algorithm>

#include "Finding.hpp"
#include "TreeBuilder.hpp"

namespace tarnwick::lint {

namespace {

constexpr char kMarker[] = "tarnwick-lint:";
constexpr char kSpace[] = " \t\r\n";

// These four are all that XML counts as white space; a no-break space is therefore text and cuts a
// waiting suppression off from its element.
bool isSpace(XMLCh c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(kSpace);
    // substr() throws when its start is npos, so blank text has to leave here.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace

bool parseSuppression(const std::string& text, Suppression& suppression)
{
    std::string rest = trimmed(text);
    if (rest.compare(0, sizeof kMarker - 1, kMarker) != 0)
        return false;
    rest = trimmed(rest.substr(sizeof kMarker - 1));
    // Without white space the search gives npos, and the later substr(wordEnd) would throw; the
    // minimum turns it into an empty rest.
    const std::size_t wordEnd = std::min(rest.find_first_of(kSpace), rest.size());
    const std::string directive = rest.substr(0, wordEnd);
    rest = rest.substr(wordEnd);
    if (directive != "ignore" && directive != "ignore-file") {
        suppression.problems.push_back("Suppression says \"" + directive + "\", not \"ignore\" or \"ignore-file\"");
        // True all the same: the comment addresses the linter, so add() must keep it for its
        // problem to be reported.
        return true;
    }
    suppression.fileWide = directive == "ignore-file";
    // The reason is everything after the word "because".
    std::string rules = rest;
    // Only "because" as a whole word splits, and the first such one wins; later ones belong to the
    // reason. In " core-x because old" it is found at 8, so the rules are " core-x " and the
    // reason starts from 15.
    for (std::size_t at = rest.find("because"); at != std::string::npos; at = rest.find("because", at + 1)) {
        const bool wordStart = at == 0 || std::string(kSpace).find(rest[at - 1]) != std::string::npos;
        const std::size_t after = at + 7;
        const bool wordEnds = after == rest.size() || std::string(kSpace).find(rest[after]) != std::string::npos;
        if (wordStart && wordEnds) {
            rules = rest.substr(0, at);
            suppression.reason = trimmed(rest.substr(after));
            break;
        }
    }
    std::size_t begin = 0;
    // For "a, b" begin goes 0, 2, 5 and the loop ends as 5 exceeds the size 4. After a trailing
    // comma begin equals the size, which substr() accepts, and the empty item is skipped.
    while (begin <= rules.size()) {
        std::size_t end = rules.find(',', begin);
        if (end == std::string::npos)
            end = rules.size();
        const std::string rule = trimmed(rules.substr(begin, end - begin));
        begin = end + 1;
        if (rule.empty())
            continue;
        const std::vector<RuleDoc>& all = allRules();
        // White space inside an item means a forgotten comma: "a b" is reported as one unknown
        // name. A bad item does not discard the good ones beside it.
        if (rule.find_first_of(kSpace) != std::string::npos ||
            std::none_of(all.begin(), all.end(), [&](const RuleDoc& doc) { return selects(rule, doc.id); }))
            suppression.problems.push_back("Suppression names \"" + rule + "\", which is no rule");
        else if (unignorable(rule))
            suppression.problems.push_back("Suppression names " + rule + ", which cannot be suppressed");
        else
            suppression.selectors.push_back(rule);
    }
    // An unknown or refused name has already explained the empty list; this is for a bare "ignore"
    // or nothing but commas.
    if (suppression.selectors.empty() && suppression.problems.empty())
        suppression.problems.emplace_back("Suppression names no rule");
    return true;
}

void SuppressionCollector::reset()
{
    fList.clear();
    fFiles.clear();
    fPending = 0;
    fUnplaced.clear();
    fFinished = false;
    fOpen.clear();
    fDepth = 0;
}

// Compares the marker in UTF-16 first, so that ordinary comments are turned down without being
// converted or allocating a string.
bool SuppressionCollector::add(const XMLCh* chars, std::size_t length, Position at, std::uint32_t file, Position end)
{
    std::size_t first = 0;
    while (first < length && isSpace(chars[first]))
        ++first;
    const std::size_t marker = sizeof kMarker - 1;
    bool candidate = length - first >= marker;
    for (std::size_t i = 0; candidate && i < marker; ++i)
        candidate = chars[first + i] == static_cast<XMLCh>(kMarker[i]);
    if (!candidate)
        return false;
    std::string text;
    appendUtf8(text, chars + first, length - first);
    Suppression suppression;
    suppression.at = at;
    parseSuppression(text, suppression);
    // A zero line means no exact place is to come. The size taken before push_back is the index
    // the new suppression gets.
    if (end.line != 0)
        fUnplaced.emplace_back(fList.size(), end);
    fList.push_back(std::move(suppression));
    fFiles.push_back(file);
    return true;
}

void SuppressionCollector::comment(const XMLCh* chars, std::size_t length, Position at, std::uint32_t file,
                                   Position end)
{
    // A file-wide suppression stays in document order among those that wait for an element, which skip it.
    if (!add(chars, length, at, file, end))
        detachPending();
}

void SuppressionCollector::dtdComment(const XMLCh* chars, std::size_t length, Position at, std::uint32_t file,
                                      Position end)
{
    if (!add(chars, length, at, file, end))
        return;
    Suppression& suppression = fList.back();
    // Not applied, so never unused either; the DTD may be shared by many documents.
    suppression.selectors.clear();
    suppression.problems.emplace_back("Suppression stands in the DTD, not in the document's content");
    // add() left it in the waiting range, from which the root element would otherwise take it.
    detachPending();
}

void SuppressionCollector::placeComments(const std::vector<CommentPlace>& comments)
{
    // Both in document order: the comment that ends where the parser saw one end is that one.
    auto next = comments.begin();
    // The search resumes where the last one stopped, which holds only while both lists ascend. A
    // suppression without an exact match keeps its estimated start.
    for (const auto& [index, end] : fUnplaced) {
        const auto endsBefore = [](const CommentPlace& place, const Position& at) {
            return place.end.line < at.line || (place.end.line == at.line && place.end.column < at.column);
        };
        next = std::lower_bound(next, comments.end(), end, endsBefore);
        if (next != comments.end() && next->end == end)
            fList[index].at = next->start;
    }
    fUnplaced.clear();
}

// Empties the waiting range without removing anything: the suppressions stay in fList, unattached,
// for markUnattached() to report.
void SuppressionCollector::detachPending() { fPending = fList.size(); }

void SuppressionCollector::startElement(Position at, bool placed)
{
    // Counted even when nothing waits, since endElement() finds the matching entry of fOpen by
    // depth alone.
    ++fDepth;
    if (fPending == fList.size())
        return;
    // For an element that is not placed the waiting ones are used up without being attached, and
    // so end as invalid.
    if (placed) {
        const Open open{fDepth, static_cast<std::uint32_t>(fPending),
                        static_cast<std::uint32_t>(fList.size() - fPending)};
        for (std::size_t i = open.first; i < open.first + open.count; ++i) {
            if (fList[i].fileWide)
                continue;
            fList[i].attached = true;
            fList[i].begin = at;
        }
        fOpen.push_back(open);
    }
    fPending = fList.size();
}

void SuppressionCollector::endElement(Position end)
{
    // Entries are pushed as elements open, so the innermost is last and comparing that one is
    // enough. With an entry at depth 2, a child ending at depth 3 leaves it alone.
    if (!fOpen.empty() && fOpen.back().depth == fDepth) {
        const Open open = fOpen.back();
        fOpen.pop_back();
        for (std::size_t i = open.first; i < open.first + open.count; ++i) {
            if (!fList[i].fileWide)
                fList[i].end = end;
        }
    }
    if (fDepth > 0)
        --fDepth;
    // A suppression after the last child must not reach past this end tag to the next element.
    fPending = fList.size();
}

void SuppressionCollector::text(const XMLCh* chars, std::size_t length)
{
    // Only a suppression waiting for its element cares.
    if (fPending != fList.size() && std::any_of(chars, chars + length, [](XMLCh c) { return !isSpace(c); }))
        detachPending();
}

void SuppressionCollector::interrupt() { detachPending(); }

void SuppressionCollector::markUnattached()
{
    for (Suppression& suppression : fList) {
        // One that already has a problem gets no second one for the same comment.
        if (!suppression.fileWide && !suppression.attached && suppression.problems.empty())
            suppression.problems.emplace_back("Suppression does not stand immediately before an element");
    }
}

} // namespace tarnwick::lint
