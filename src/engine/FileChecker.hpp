// Checks one file after another with one reader and one tree, kept for the whole run.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Finding.hpp"
#include "ParseLimits.hpp"
#include "Suppressions.hpp"

namespace tarnwick::lint {

class TreeBuilder;
class LintReader;

// One per worker thread: not thread-safe itself, and shares nothing mutable with other instances.
// The XML library must be initialised before the first one is made and terminated after the last.
// Memory ran out while a document was checked: its findings are incomplete, and the run cannot be trusted.
// Python's MemoryError, as a std::bad_alloc.
class OutOfMemory : public std::bad_alloc {
public:
    explicit OutOfMemory(const std::string& display) : fWhat("out of memory while checking " + display) {}
    const char* what() const noexcept override { return fWhat.c_str(); }

private:
    std::string fWhat;
};

class FileChecker {
public:
    FileChecker();
    // With other limits than the parser's own, for tests.
    explicit FileChecker(const ParseLimits& limits);
    ~FileChecker();
    FileChecker(const FileChecker&) = delete;
    FileChecker& operator=(const FileChecker&) = delete;

    // `path` is a file path or "-" for standard input; `display` is what Finding::file gets.
    // Findings in document order: the parse's problems, and only when there are none, the content's.
    std::vector<Finding> check(const std::string& path, const std::string& display);

    // A document held in memory; `systemId` names it in the parser's own messages. `utf8` reads the bytes as
    // UTF-8 whatever the document declares: text that was decoded before it came here. With `asFile`,
    // `systemId` is the absolute path of the file the text stands for (an editor's text of it): relative
    // external files are found, and bounded, as for that file.
    std::vector<Finding> checkMemory(const void* data, std::size_t size, const std::string& systemId,
                                     const std::string& display, bool utf8 = false, bool asFile = false);

    // The inline suppressions of the document checked last; none when it could not be read.
    const std::vector<Suppression>& suppressions();

    // The rules of the documents to come; Profile::Core until set.
    void setProfile(Profile profile);

    // Whether the units of each expression are kept for expressionUnits(); off by default, as only editors ask.
    void setRecordUnits(bool on) { fRecordUnits = on; }
    // Those of the document checked last, in document order of their start tags.
    const std::vector<ExpressionUnits>& expressionUnits() const { return fExpressionUnits; }

    // Whether content findings carry their equation drawn as presentation MathML (Finding::drawing), for at most
    // `perRule` findings of each rule in each document; 0, the default, draws none and costs nothing.
    void setDrawPerRule(std::size_t perRule);

    // What the tree holds at most between two math elements, for tests of reuse.
    std::size_t treeBytesReserved() const;

private:
    template <typename Parse>
    std::vector<Finding> run(const std::string& display, Parse&& parse);

    std::unique_ptr<TreeBuilder> fBuilder;
    std::unique_ptr<LintReader> fReader;
    bool fParsed = false;
    bool fRecordUnits = false;
    std::vector<ExpressionUnits> fExpressionUnits;
};

} // namespace tarnwick::lint
