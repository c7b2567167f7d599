// What every parse of the project shares, whichever parser runs it: the configuration, the limits
// and the accounting behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>

#include "EntityPolicy.hpp"
#include "ParseLimits.hpp"

namespace tarnwick {

class ParseGuard;

// The parser a guard serves: its validator, through which a limit is reported where the parse
// stands, and who hears about errors.
class ParseHost {
public:
    virtual xercesc::XMLValidator& guardedValidator() = 0;
    // Null while nobody but the guard listens.
    virtual xercesc::ErrorHandler* guardedErrorHandler() = 0;

protected:
    ~ParseHost() = default;
};

namespace detail {

// Installed while nobody else listens: the library hands its errors to a parser only while an
// error handler is installed, and the guard must hear them all.
class SilentHandler : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override {}
    void fatalError(const xercesc::SAXParseException&) override {}
    void resetErrors() override {}
};

// Refuses, while a parse runs, any single block larger than the character budget could need: the
// library builds an attribute value whole before it is handed over, so a value blown up by
// entities has to be stopped while it grows. Everything else goes to the library's manager.
class BudgetMemoryManager : public xercesc::MemoryManager {
public:
    explicit BudgetMemoryManager(ParseGuard& guard) : fGuard(guard) {}
    xercesc::MemoryManager* getExceptionMemoryManager() override;
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;

private:
    ParseGuard& fGuard;
};

} // namespace detail

// Counts what the limits bound while one document is read, and ends the parse with a fatal error
// when a limit is passed. Constructed before the parser that uses it (the parser allocates through
// its memory manager), destroyed after.
class ParseGuard {
public:
    ParseGuard(ParseHost& host, const ParseLimits& limits);
    ParseGuard(const ParseGuard&) = delete;
    ParseGuard& operator=(const ParseGuard&) = delete;

    xercesc::MemoryManager* memoryManager() { return &fMemory; }
    xercesc::SecurityManager* securityManager() { return &fSecurity; }

    // Around each parse.
    void begin();
    void end();

    // Wraps the source of the document so that the character budget follows the bytes read.
    std::unique_ptr<xercesc::InputSource> counted(std::unique_ptr<xercesc::InputSource> source);
    // The source for a path as the command line gives it; a URL other than a local file is refused.
    std::unique_ptr<xercesc::InputSource> fileSource(const char* path);

    // Decides where external DTDs and entities come from; installed on the parser.
    xercesc::XMLEntityResolver* entityResolver() { return &fPolicy; }
    // Reports a fatal error at the scanner's position and ends the parse, as a limit does, but is
    // no limit hit.
    [[noreturn]] void refuse(const std::string& message);

    // The parser's events; each may end the parse.
    void startElement(const xercesc::XMLElementDecl& element, const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                      XMLSize_t count, bool isEmpty);
    void endElement();
    void characters(XMLSize_t length)
    {
        if (fCounting)
            countCharacters(length);
    }
    // Comments and processing instructions, in the document or its DTD.
    void markup(const XMLCh* text, const XMLCh* more = nullptr);
    // The document declares a DTD. Without one, every character delivered stands for at least one byte read,
    // so a budget of at least a character per byte cannot run out and the characters go uncounted: only
    // entities and default attributes, which a DTD brings, deliver more than was read.
    void doctypeSeen() { fCounting = true; }
    // Before the library builds anything from the declaration's content model.
    void elementDeclared(const xercesc::DTDElementDecl& element);

    // Every error the library reports passes here first: its entity expansion limit is one of ours.
    // True when the error is the guard's own, raised to learn where the parse stands: it goes no
    // further.
    bool libraryError(unsigned int code, const XMLCh* domain, const XMLCh* systemId, const XMLCh* publicId,
                      XMLFileLoc line, XMLFileLoc column);
    // Listens in the user's place while no error handler is installed.
    xercesc::ErrorHandler* silentHandler() { return &fSilentHandler; }

    // Bytes of the document read so far (external entities not included).
    void bytesRead(XMLSize_t count) { fBytesRead += count; }

    // True when the last parse stopped at one of the limits.
    bool limitHit() const { return fLimitHit; }

private:
    friend class detail::BudgetMemoryManager;

    std::uint64_t characterBudget() const;
    bool blockTooLarge(XMLSize_t size) const;
    [[noreturn]] void stopCharacters();
    void countCharacters(XMLSize_t length);
    // Ends the parse at a limit.
    [[noreturn]] void stop(const std::string& message);
    // Reports a fatal error at the scanner's position and ends the parse.
    [[noreturn]] void fail(const std::string& message);

    ParseHost& fHost;
    ParseLimits fLimits;
    detail::BudgetMemoryManager fMemory;
    detail::SilentHandler fSilentHandler;
    xercesc::SecurityManager fSecurity;
    EntityPolicy fPolicy{*this};
    bool fActive = false;
    bool fLimitHit = false;
    std::size_t fDepth = 0;
    bool fCounting = false;
    std::uint64_t fCharacters = 0;
    std::uint64_t fBytesRead = 0;
    // Where the parse stood when the guard last asked (see fail()).
    struct Position {
        std::basic_string<XMLCh> systemId;
        std::basic_string<XMLCh> publicId;
        XMLFileLoc line = 0;
        XMLFileLoc column = 0;
    };
    bool fAsking = false;
    Position fPosition;
};

// The configuration of every parse of a document, in both parser kinds; the benchmark's floor
// shares it. Limits and the entity policy come with the limited parsers on top of it.
void configureParser(xercesc::XercesDOMParser& parser);
void configureReader(xercesc::SAX2XMLReader& reader);

} // namespace tarnwick
