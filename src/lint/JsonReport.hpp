// JSON Lines: one object per finding, then one summary object.
#pragma once

#include <utility>

#include "Report.hpp"

namespace tarnwick::lint {

class JsonReporter : public Reporter {
public:
    JsonReporter(ReportStyle style, std::ostream& out) : fStyle(std::move(style)), fOut(out) {}
    void file(const Target& target, const std::vector<Finding>& findings) override;
    void end(const Summary& summary) override;

private:
    ReportStyle fStyle;
    std::ostream& fOut;
};

} // namespace tarnwick::lint
