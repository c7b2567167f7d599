// The streaming reader with the same configuration and limits as the DOM parser.
#pragma once

#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>

#include "LimitedDOMParser.hpp"
#include "ParseGuard.hpp"
#include "ParseLimits.hpp"

namespace tarnwick {

// Handlers are installed as on any SAX2 reader. A limit hit is reported to the error handler as a
// fatal error, and counted in getErrorCount() even when no handler listens.
class LimitedSAX2Reader : private ParseHost, private detail::GuardHolder, public xercesc::SAX2XMLReaderImpl {
public:
    explicit LimitedSAX2Reader(const ParseLimits& limits = ParseLimits());

    // `path` is a local path or an absolute URL, as the command line gives it.
    void parseFile(const char* path);
    // The document on standard input; reports name it "stdin".
    void parseStdin();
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
    xercesc::XMLScanner* guardedScanner() override;
    xercesc::ErrorHandler* guardedErrorHandler() override { return getErrorHandler(); }
    void parseGuarded(const xercesc::InputSource& source);
};

} // namespace tarnwick
