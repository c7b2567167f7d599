// One SARIF 2.1.0 log with one run, written as the results come: the log is never held whole.
#pragma once

#include <map>
#include <utility>

#include "Report.hpp"

namespace tarnwick::lint {

class SarifReporter : public Reporter {
public:
    SarifReporter(ReportStyle style, std::ostream& out) : fStyle(std::move(style)), fOut(out) {}
    void begin() override;
    void file(const Target& target, const std::vector<Finding>& findings) override;
    void end(const Summary& summary) override;

private:
    ReportStyle fStyle;
    std::ostream& fOut;
    std::map<std::string, std::size_t> fRuleIndex;
    std::string fResultIndent; // of the lines of one result
    std::string fTail;         // what closes the log after the results
    bool fFirst = true;
};

} // namespace tarnwick::lint
