// One problem found in one file, as every output format reports it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::lint {

// 1-based; 0,0 where there is no place to point at.
struct Position {
    std::uint32_t line = 0, column = 0;
};

inline bool operator==(const Position& a, const Position& b) { return a.line == b.line && a.column == b.column; }
inline bool operator!=(const Position& a, const Position& b) { return !(a == b); }

// A warning alone does not fail a run unless asked to; info never does unless asked to. Ordered from the most
// severe, so that a finding fails the run when its severity is at most the run's fail-on level.
enum class Severity { Error, Warning, Info };

// Whether a finding is reported, or hidden by an inline suppression or by the baseline (and then only counted,
// or listed marked with --show-suppressed).
enum class Disposition { Reported, Suppressed, Baselined };

// The rules a document is held to: auto picks cellml for a CellML model, sbml for an SBML Level 2 or 3 model
// and core for any other document.
enum class Profile { Auto, Core, Cellml, Sbml };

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
    // "/model/component[2]/math[1]/apply[3]/cn[1]", qualified names as written; empty for parse/io. Names as
    // shown (ShownName.hpp), and a path longer than kPathLimit bytes as "/…" and its last steps.
    std::string path;
    std::string profile; // the rules applied to the document: "core", "cellml1.0", "cellml1.1", "cellml2.0", "cellml",
                         // "sbml2.1" ... "sbml3.2", "sbml"
    Disposition disposition = Disposition::Reported;
    std::string justification; // the reason given by the suppression that hides it, if any
    // Content findings: the text inside the element the finding is about, as far as kElementTextLimit
    // bytes; with the path it tells the element apart without its line.
    std::string elementText;
    static constexpr std::size_t kElementTextLimit = 256;
    // Content findings, when asked for (FileChecker::setDrawPerRule): the equation as presentation MathML, one
    // <math> element with the element the finding is about marked and every text of the document escaped.
    std::string drawing;
    static constexpr std::size_t kPathLimit = 4096;
};

// The units of one expression of a CellML statement as the units check worked them out, for an editor's hover.
struct ExpressionUnits {
    Position at;       // the element's start tag ('<')
    Position end;      // just past its end tag
    std::string units; // as the model names them, with their expansion: "millivolt (m^2.kg.s^-3.A^-1 x 1e-3)"
};

struct RuleDoc {
    RuleDoc(std::string id_, std::string summary_, std::string example_, Severity severity_ = Severity::Error,
            std::string profiles_ = "core, cellml", std::string source_ = {})
        : id(std::move(id_)), summary(std::move(summary_)), example(std::move(example_)), severity(severity_),
          profiles(std::move(profiles_)), source(std::move(source_))
    {}
    std::string id, summary, example;
    Severity severity;
    std::string profiles;   // the profiles that report it
    std::string source;     // for CellML's rules: the versions and sections they come from
    std::string sbmlSource; // for SBML's rules: the rule numbers and sections they come from
};

// xml-fatal, xml-error, xml-limit, io-error, then the validator's rules in their own order, then the rules about
// suppressions and the baseline.
const std::vector<RuleDoc>& allRules();

// The rule's entry in allRules(), or null.
const RuleDoc* findRule(const std::string& id);

// A document that does not parse or cannot be read was not checked: these rules cannot be turned off.
bool unignorable(const std::string& rule);

// Whether `selector` (a rule id, or a prefix ending in '-') selects `rule`.
inline bool selects(const std::string& selector, const std::string& rule)
{
    if (!selector.empty() && selector.back() == '-')
        return rule.compare(0, selector.size(), selector) == 0;
    return selector == rule;
}

} // namespace tarnwick::lint
