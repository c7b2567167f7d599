// The baseline: counts of findings per (file, rule) that a repository has accepted for now, the files relative to
// the baseline's own directory, so that it means the same in every clone and on every machine.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace tarnwick::lint {

class Baseline {
public:
    static constexpr int kVersion = 1;

    using Counts = std::map<std::string, std::map<std::string, std::size_t>>; // file: rule: count

    // An empty baseline to be written to the absolute path `file`.
    explicit Baseline(std::string file);
    // Reads the absolute path `file`; throws a UsageError naming it when it cannot be read or parsed or is of
    // another version.
    static Baseline load(const std::string& file);
    // The same for the file's text, already read.
    static Baseline parse(const std::string& text, const std::string& file);

    const std::string& file() const { return fFile; }
    const std::string& directory() const { return fDirectory; }
    Counts& counts() { return fCounts; }
    const Counts& counts() const { return fCounts; }

    // The JSON that write() writes: sorted, one entry a line, entries with a count of 0 left out.
    std::string text() const;
    // That text into a new file renamed over `file()`, so that a failed run leaves the old one
    // whole. Throws a UsageError when it cannot.
    void write() const;

private:
    std::string fFile, fDirectory;
    Counts fCounts;
};

} // namespace tarnwick::lint
