// Compiler-style text: one located line per finding, the source line and a caret under the column.
#pragma once

#include <utility>

#include "Report.hpp"

namespace tarnwick::lint {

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
