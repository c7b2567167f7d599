// Compiler-style text: one located line per finding, the source line and a caret under the column.
#pragma once

#include <optional>
#include <utility>

#include "Report.hpp"
#include "SourceExcerpt.hpp"

namespace tarnwick::lint {

// A finding's first line in the text format: its place, severity, message and rule, and what hides it; in
// colour or not. The Python package's str() of a finding is this line too.
std::string findingLine(const Finding& finding, bool color = false);

// The excerpt of each finding from the file its place lies in: the document, or an external DTD or entity file
// of it, which is read with the document's XML version. None for standard input or a target not checked.
std::vector<std::optional<Excerpt>> excerptsOf(const Target& target, const std::vector<Finding>& findings);

class TextReporter : public Reporter {
public:
    TextReporter(ReportStyle style, std::ostream& out) : fStyle(std::move(style)), fOut(out) {}
    void file(const Target& target, const std::vector<Finding>& findings) override;
    void end(const Summary& summary) override;

private:
    const char* paint(const char* code) const { return fStyle.color ? code : ""; }

    ReportStyle fStyle;
    std::ostream& fOut;
};

} // namespace tarnwick::lint
