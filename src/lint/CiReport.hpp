// The formats of CI services: GitHub Actions workflow commands, GitLab Code Quality, and a count per rule.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Report.hpp"

namespace tarnwick::lint {

// One "::error file=…,line=…,col=…,title=RULE::MESSAGE" line a finding (::warning, ::notice for info).
class GithubReporter : public Reporter {
public:
    GithubReporter(ReportStyle style, std::ostream& out) : fStyle(std::move(style)), fOut(out) {}
    void file(const Target& target, const std::vector<Finding>& findings) override;
    void end(const Summary& summary) override;

private:
    ReportStyle fStyle;
    std::ostream& fOut;
};

// A JSON array of Code Quality issues, written as the findings come.
class GitlabReporter : public Reporter {
public:
    GitlabReporter(ReportStyle style, std::ostream& out) : fStyle(std::move(style)), fOut(out) {}
    void begin() override;
    void file(const Target& target, const std::vector<Finding>& findings) override;
    void end(const Summary& summary) override;

private:
    ReportStyle fStyle;
    std::ostream& fOut;
    bool fFirst = true;
};

// --statistics: the number of findings of each rule, most first, then the summary.
class StatisticsReporter : public Reporter {
public:
    explicit StatisticsReporter(std::ostream& out) : fOut(out) {}
    void file(const Target& target, const std::vector<Finding>& findings) override;
    void end(const Summary& summary) override;

private:
    std::ostream& fOut;
    std::map<std::string, std::pair<std::size_t, Severity>> fCounts;
};

// Workflow command escapes: data (the message) and property values, which also escape ':' and ','.
std::string githubData(const std::string& text);
std::string githubProperty(const std::string& text);

// A 128-bit hash of the parts, as 32 hexadecimal digits: the same parts give the same digits on every machine.
std::string fingerprint(const std::vector<std::string>& parts);

} // namespace tarnwick::lint
