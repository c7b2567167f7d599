// Compiler-style text: one located line per finding, the source line and a caret under the column.
#pragma once

#include <utility>

#include "Report.hpp"

namespace tarnwick::lint {

// A finding's first line in the text format: its place, severity, message and rule, and what hides it; in
// colour or not. The Python package's str() of a finding is this line too.
std::string findingLine(const Finding& finding, bool color = false);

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
