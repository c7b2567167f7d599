// One file's check: can it be read at all, then one streaming parse that builds and checks the math
// elements as they end.
#include "FileChecker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>

#include "CellmlScope.hpp"
#include "LibraryGate.hpp"
#include "MathLint.hpp"
#include "ParseLimits.hpp"
#include "SbmlScope.hpp"
#include "StandardDescriptors.hpp"
#include "TreeBuilder.hpp"

namespace tarnwick::lint {

namespace {

Finding ioError(const std::string& display, int error)
{
    Finding finding;
    finding.file = display;
    finding.rule = "io-error";
    // strerror_r's GNU form: the text may come back in the buffer or from a table.
    char buffer[256] = {};
    const char* reason = strerror_r(error, buffer, sizeof buffer);
    finding.message = "cannot read \"" + display + "\": " + reason;
    return finding;
}

// Zero when `path` can be read and is no directory, else the reason as an errno value. The parser
// opens the file again by name; this only spares it files it cannot read. Only a regular file is
// opened here: opening a named pipe would let its writer go before the parser reads a byte.
int unreadable(const std::string& path)
{
    struct stat info {};
    if (path == "-") {
        if (!standardInputReadable())
            return EBADF;
        return ::fstat(STDIN_FILENO, &info) == 0 && S_ISDIR(info.st_mode) ? EISDIR : 0;
    }
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return ::access(path.c_str(), R_OK) == 0 ? 0 : errno;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

std::unique_ptr<LintReader> newReader(const ParseLimits& limits)
{
    const LibraryUse use;
    return std::make_unique<LintReader>(limits);
}

} // namespace

const std::vector<RuleDoc>& allRules()
{
    static const std::vector<RuleDoc> rules = [] {
        const ParseLimits limits;
        std::vector<RuleDoc> list = {
            {"xml-fatal", "The document is well-formed XML and can be read to its end.",
             "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply></math>"},
            {"xml-error", "A document that declares a DTD is valid against it.",
             "<!DOCTYPE math [<!ELEMENT math EMPTY>]><math><apply/></math>"},
            {"xml-limit",
             "The document stays within the parser's limits: " + std::to_string(limits.maxDepth) +
                 " levels of nesting, " + std::to_string(limits.maxAttributes) + " attributes on an element, " +
                 std::to_string(limits.maxEntityExpansions) + " entity expansions, " +
                 std::to_string(limits.maxContentModelSize) + " particles in an element's content model, " +
                 std::to_string(limits.maxContentModelAutomaton) +
                 " entries in the automaton that validates one, and " + std::to_string(limits.charactersPerByte) +
                 " characters (of text, attribute values, names, comments and processing instructions) per byte "
                 "read plus " +
                 std::to_string(limits.characterAllowance) + ".",
             "<apply><apply><apply>... nested deeper than the limit"},
            {"io-error", "Every path named can be read: it exists, is no directory, and may be read.",
             "tarnwick-lint no-such-file.xml"},
        };
        for (const RuleInfo& rule : validatorRules())
            list.emplace_back(rule.id, rule.summary, rule.example);
        // CellML's rules: those with a core rule's meaning add their sources to it, the others follow.
        const auto add = [&list](const ProfileRuleInfo& rule) {
            for (RuleDoc& doc : list) {
                if (doc.id == rule.id) {
                    doc.source = rule.source;
                    return;
                }
            }
            list.emplace_back(rule.id, rule.summary, rule.example, rule.warning ? Severity::Warning : Severity::Error,
                              "cellml", rule.source);
        };
        for (const ProfileRuleInfo& rule : cellmlMathRules())
            add(rule);
        for (const ModelRuleInfo& rule : cellmlModelRules()) {
            const ProfileRuleInfo shared{rule.id, rule.summary, rule.example, rule.severity != Severity::Error,
                                         rule.source};
            add(shared);
            if (rule.severity == Severity::Info)
                list.back().severity = Severity::Info;
        }
        // SBML's: a rule another profile reports too names SBML's source beside its own.
        const auto addSbml = [&list](const ProfileRuleInfo& rule) {
            for (RuleDoc& doc : list) {
                if (doc.id == rule.id) {
                    doc.profiles += ", sbml";
                    doc.sbmlSource = rule.source;
                    return;
                }
            }
            list.emplace_back(rule.id, rule.summary, rule.example, rule.warning ? Severity::Warning : Severity::Error,
                              "sbml");
            list.back().sbmlSource = rule.source;
        };
        for (const ProfileRuleInfo& rule : sbmlMathRules())
            addSbml(rule);
        for (const ProfileRuleInfo& rule : sbmlModelRules())
            addSbml(rule);
        list.emplace_back("suppression-unused", "An inline suppression suppresses some finding.",
                          "<!-- tarnwick-lint: ignore cn-token --> before an element without that finding",
                          Severity::Warning);
        list.emplace_back("suppression-invalid",
                          "An inline suppression names known rules that may be suppressed, and stands "
                          "immediately before an element.",
                          "<!-- tarnwick-lint: ignore -->", Severity::Warning);
        list.emplace_back("baseline-stale", "The baseline records no more findings of a rule in a file than there are.",
                          "a baseline entry for a model that has since been mended", Severity::Warning);
        return list;
    }();
    return rules;
}

const RuleDoc* findRule(const std::string& id)
{
    for (const RuleDoc& rule : allRules()) {
        if (rule.id == id)
            return &rule;
    }
    return nullptr;
}

bool unignorable(const std::string& rule) { return rule == "xml-fatal" || rule == "io-error"; }

FileChecker::FileChecker() : FileChecker(ParseLimits()) {}

FileChecker::FileChecker(const ParseLimits& limits) : fReader(newReader(limits))
{
    const LibraryUse use;
    fBuilder = std::make_unique<TreeBuilder>(*fReader);
    fReader->setContentHandler(fBuilder.get());
    fReader->setLexicalHandler(fBuilder.get());
    fReader->setErrorHandler(fBuilder.get());
}

FileChecker::~FileChecker()
{
    const LibraryUse use;
    // The reader refers to the builder: detach it first.
    fReader->setContentHandler(nullptr);
    fReader->setLexicalHandler(nullptr);
    fReader->setErrorHandler(nullptr);
    fReader.reset();
    fBuilder.reset();
}

void FileChecker::setProfile(Profile profile) { fBuilder->setProfile(profile); }

void FileChecker::setDrawPerRule(std::size_t perRule) { fBuilder->setDrawPerRule(perRule); }

const std::vector<Suppression>& FileChecker::suppressions()
{
    static const std::vector<Suppression> none;
    return fParsed ? fBuilder->suppressions() : none;
}

std::size_t FileChecker::treeBytesReserved() const { return fBuilder->tree().bytesReserved(); }

template <typename Parse>
std::vector<Finding> FileChecker::run(const std::string& display, Parse&& parse)
{
    const LibraryUse use;
    fBuilder->begin(display);
    fExpressionUnits.clear();
    fBuilder->recordUnits(fRecordUnits ? &fExpressionUnits : nullptr);
    fParsed = true;
    // The texts tarnwick prints for a parse that throws.
    bool exhausted = false;
    try {
        parse();
    } catch (const std::bad_alloc&) {
        exhausted = true;
    } catch (const xercesc::OutOfMemoryException&) {
        exhausted = true;
    } catch (const xercesc::XMLException& e) {
        std::string message;
        appendUtf8(message, e.getMessage(), xercesc::XMLString::stringLen(e.getMessage()));
        fBuilder->parseException(message);
    } catch (...) {
        fBuilder->parseException("An error occured during parsing");
    }
    if (exhausted) {
        fBuilder->finish(); // gives back the document's findings and tree before the message is made
        throw OutOfMemory(display);
    }
    return fBuilder->finish();
}

std::vector<Finding> FileChecker::check(const std::string& path, const std::string& display)
{
    fParsed = false;
    if (const int error = unreadable(path))
        return {ioError(display, error)};
    if (path == "-")
        return run(display, [this] { fReader->parseStdin(); });
    return run(display, [this, &path] { fReader->parseFile(path.c_str()); });
}

std::vector<Finding> FileChecker::checkMemory(const void* data, std::size_t size, const std::string& systemId,
                                              const std::string& display, bool utf8, bool asFile)
{
    return run(display, [&] {
        fReader->parseMemory(static_cast<const XMLByte*>(data), size, systemId.c_str(), utf8 ? u"UTF-8" : nullptr,
                             asFile);
    });
}

} // namespace tarnwick::lint
