// One problem found in one file, as every output format reports it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::lint {

// 1-based; 0,0 where there is no place to point at.
struct Position {
    std::uint32_t line = 0, column = 0;
};

inline bool operator==(const Position& a, const Position& b) { return a.line == b.line && a.column == b.column; }
inline bool operator!=(const Position& a, const Position& b) { return !(a == b); }

// "error" in every output; an enum so that warnings can come later.
enum class Severity { Error };

struct Finding {
    // The file that `at` lies in, as displayed: the checked document's path as given or as found in a directory
    // ("<stdin>" for "-"), or an external DTD or entity file, shown beside the document's path when it lies in the
    // document's directory or below it, else by its absolute path.
    std::string file;
    // The external DTD or entity file that `at` lies in, as the parser opened it (an absolute path), for reading it
    // back; empty when `at` lies in the checked document.
    std::string source;
    Position at;       // the offending element's start tag ('<'), or the parse problem's place; 0,0 for io-error
    Position equation; // the start tag of the equation's apply; 0,0 when the finding is not about an equation
    // The same two for the file that `equation` lies in; equationFile is set whenever `equation` is.
    std::string equationFile, equationSource;
    std::string rule; // "xml-fatal", "xml-error", "xml-limit", "io-error", or a validator rule id
    Severity severity = Severity::Error;
    std::string message; // UTF-8; for content rules exactly tarnwick's text after "Message: "
    std::string path;    // "/model/component[2]/math[1]/apply[3]/cn[1]", qualified names as written; empty for parse/io
};

struct RuleDoc {
    std::string id, summary, example;
};

// xml-fatal, xml-error, xml-limit, io-error, then the validator's rules in their own order.
const std::vector<RuleDoc>& allRules();

} // namespace tarnwick::lint
