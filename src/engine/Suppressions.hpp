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
#include "PrologScanner.hpp"

namespace tarnwick::lint {

struct Suppression {
    Position at; // the comment's start
    // The file that `at` lies in, as Finding::file and Finding::source name it; both empty for the checked
    // document itself, else an external entity or DTD file.
    std::string file, source;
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
    // A comment starting at `at` in file `file` (0 for the document, else the builder's index of an entity
    // file); any other comment stands between a suppression and its element. `end`, just past the comment,
    // is given for a comment in the document's prolog that placeComments() places exactly.
    void comment(const XMLCh* chars, std::size_t length, Position at, std::uint32_t file, Position end = {});
    // A comment in the DTD, which is no part of the document's content: a suppression there is invalid.
    void dtdComment(const XMLCh* chars, std::size_t length, Position at, std::uint32_t file, Position end = {});
    // The places of the prolog's comments, found in its bytes once the root element starts.
    void placeComments(const std::vector<CommentPlace>& comments);
    // Whether placeComments() has anything to place.
    bool placesComments() const { return !fUnplaced.empty(); }
    // An element's start tag at `at`; `placed` is false for an element from an external entity file, whose
    // places are not the document's.
    void startElement(Position at, bool placed);
    // The end of the element's end tag.
    void endElement(Position end);
    // Text: anything but white space stands between a suppression and its element.
    void text(const XMLCh* chars, std::size_t length);
    // A processing instruction, an entity's boundary or other markup that stands between.
    void interrupt();

    // The document's suppressions in document order; those that found no element are marked invalid.
    // `nameFile` fills the file and source of each in an entity file from its index.
    template <typename NameFile>
    std::vector<Suppression>& finish(NameFile&& nameFile)
    {
        if (!fFinished) {
            fFinished = true;
            markUnattached();
            for (std::size_t i = 0; i < fList.size(); ++i) {
                if (fFiles[i] != 0)
                    nameFile(fFiles[i], fList[i].file, fList[i].source);
            }
        }
        return fList;
    }

private:
    // Adds the suppression that a comment holds, if it holds one; false when it holds none.
    bool add(const XMLCh* chars, std::size_t length, Position at, std::uint32_t file, Position end);
    void detachPending();
    void markUnattached();

    std::vector<Suppression> fList;
    std::vector<std::uint32_t> fFiles; // of each suppression
    // fList[fPending ..] wait for an element, less the file-wide ones among them
    std::size_t fPending = 0;
    std::vector<std::pair<std::size_t, Position>> fUnplaced; // suppressions in the prolog, by their comment's end
    bool fFinished = false;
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
