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
    // Reads the absolute path `file`; throws a UsageError naming it, and `origin` (the option or key that named
    // it), when it cannot be read (not a regular file, larger than kBaselineFileLimit) or parsed or is of another
    // version. Entries spelled otherwise ("./a.xml", "x/../a.xml", an absolute path) are keyed as written ones
    // are, relative to the baseline's folder, counts of one file added up; one that names no file is refused.
    static Baseline load(const std::string& file, const std::string& origin = {});

    // The same for the file's text, already read.
    static Baseline parse(const std::string& text, const std::string& file);

    // This baseline's entries for a baseline at the absolute path `file`: the paths made relative to its folder.
    Baseline movedTo(std::string file) const;

    const std::string& file() const { return fFile; }
    const std::string& directory() const { return fDirectory; }
    Counts& counts() { return fCounts; }
    const Counts& counts() const { return fCounts; }

    // The JSON that write() writes: sorted, one entry a line, entries with a count of 0 left out.
    std::string text() const;
    // That text into a new file renamed over `file()`, so that a failed run leaves the old one whole. A
    // symbolic link is written through: the file it leads to is replaced, with its mode and, where permitted,
    // its owner. Throws a UsageError when it cannot, or when the file is anything but a regular file or none
    // (a FIFO, a device, a directory), which is left as it is.
    void write() const;

    // The refusal of write(), told before a run: throws the UsageError that write() would for the file.
    void checkWritable() const;

private:
    std::string fFile, fDirectory;
    Counts fCounts;
};

} // namespace tarnwick::lint
