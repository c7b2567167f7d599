// Inline suppressions: XML comments "tarnwick-lint: ignore RULES [because REASON]" just before an element, and
// "tarnwick-lint: ignore-file RULES [because REASON]" anywhere, collected as the document streams by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "Finding.hpp"

namespace tarnwick::lint {

struct Suppression {
    Position at; // the comment's start
    bool fileWide = false;
    std::vector<std::string> selectors; // the rules it suppresses: ids or prefixes ending in '-'
    std::string reason;
    Position begin, end; // the element it stands before, from its start tag to the end of its end tag
    bool attached = false;
    std::vector<std::string> problems; // why it is invalid, each a suppression-invalid finding
};

// Hooks for the streaming reader: memory beyond the suppressions themselves is one entry per open element
// that a suppression stands before.
class SuppressionCollector {
public:
    void reset();
    // A comment starting at `at`; any other comment stands between a suppression and its element.
    void comment(const XMLCh* chars, std::size_t length, Position at);
    // An element's start tag at `at`; `placed` is false for an element from an external entity file, whose
    // places are not the document's.
    void startElement(Position at, bool placed);
    // The end of the element's end tag.
    void endElement(Position end);
    // Text: anything but white space stands between a suppression and its element.
    void text(const XMLCh* chars, std::size_t length);
    // A processing instruction or other markup that stands between.
    void interrupt();

    // The document's suppressions in document order; those that found no element are marked invalid.
    const std::vector<Suppression>& finish();

private:
    void detachPending();

    std::vector<Suppression> fList;
    std::size_t fPending = 0; // fList[fPending ..] wait for an element
    struct Open {
        std::size_t depth;          // of the element, counted from 1 for the root
        std::uint32_t first, count; // the suppressions attached to it
    };
    std::vector<Open> fOpen;
    std::size_t fDepth = 0;
};

// Parses the text of a comment; false when it is no suppression at all (does not begin "tarnwick-lint:").
bool parseSuppression(const std::string& text, Suppression& suppression);

} // namespace tarnwick::lint
