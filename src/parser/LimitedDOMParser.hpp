// The DOM parser with the project's configuration and limits.
#pragma once

#include <cstddef>

#include <xercesc/parsers/XercesDOMParser.hpp>

#include "ParseGuard.hpp"
#include "ParseLimits.hpp"

namespace tarnwick {

namespace detail {

// Gives the guard (and its memory manager) to the parser base, which is constructed after it.
struct GuardHolder {
    GuardHolder(ParseHost& host, const ParseLimits& limits) : fGuard(host, limits) {}
    ParseGuard fGuard;
};

} // namespace detail

// The parser's documents allocate through the guard's memory manager, so a document adopted from
// the parser must not outlive the parser.
class LimitedDOMParser : private ParseHost, private detail::GuardHolder, public xercesc::XercesDOMParser {
public:
    explicit LimitedDOMParser(const ParseLimits& limits = ParseLimits());

    // `path` is a local path or an absolute URL, as the command line gives it.
    void parseFile(const char* path);
    // Parses a document held in memory; `systemId` names it in reports.
    void parseMemory(const XMLByte* data, std::size_t size, const char* systemId);
    // True when the last parse stopped at one of the limits.
    bool limitHit() const { return fGuard.limitHit(); }

    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                      const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override;
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void error(const unsigned int errCode, const XMLCh* const msgDomain,
               const xercesc::XMLErrorReporter::ErrTypes errType, const XMLCh* const errorText,
               const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc lineNum,
               const XMLFileLoc colNum) override;

private:
    xercesc::XMLScanner* guardedScanner() override { return getScanner(); }
    xercesc::ErrorHandler* guardedErrorHandler() override { return getErrorHandler(); }
    void parseGuarded(const xercesc::InputSource& source);
};

} // namespace tarnwick
