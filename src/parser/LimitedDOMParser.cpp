// The DOM parser's events pass the guard before they build the tree.
#include "LimitedDOMParser.hpp"

#include <xercesc/framework/MemBufInputSource.hpp>

#include "Transcode.hpp"

namespace tarnwick {

LimitedDOMParser::LimitedDOMParser(const ParseLimits& limits)
    : GuardHolder(*this, limits), XercesDOMParser(nullptr, fGuard.memoryManager())
{
    configureParser(*this);
    setSecurityManager(fGuard.securityManager());
    // External DTDs and entities come from the guard's policy or not at all.
    setXMLEntityResolver(fGuard.entityResolver());
    setDisableDefaultEntityResolution(true);
}

void LimitedDOMParser::parseGuarded(const xercesc::InputSource& source)
{
    // The guard hears of the library's errors whether or not a handler listens.
    getScanner()->setErrorReporter(getErrorHandler() != nullptr ? static_cast<xercesc::XMLErrorReporter*>(this)
                                                                : fGuard.silentReporter());
    fGuard.begin();
    try {
        parse(source);
    } catch (...) {
        fGuard.end();
        throw;
    }
    fGuard.end();
}

void LimitedDOMParser::parseFile(const char* path) { parseGuarded(*fGuard.fileSource(path)); }

void LimitedDOMParser::parseMemory(const XMLByte* data, std::size_t size, const char* systemId)
{
    parseGuarded(*fGuard.counted(std::make_unique<xercesc::MemBufInputSource>(data, size, Utf16(systemId).c_str())));
}

void LimitedDOMParser::startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                                    const XMLCh* const elemPrefix,
                                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                                    const bool isEmpty, const bool isRoot)
{
    fGuard.startElement(attrList, attrCount, isEmpty);
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
}

void LimitedDOMParser::endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh* const elemPrefix)
{
    fGuard.endElement();
    XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void LimitedDOMParser::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    fGuard.characters(length);
    XercesDOMParser::docCharacters(chars, length, cdataSection);
}

void LimitedDOMParser::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    fGuard.characters(length);
    XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void LimitedDOMParser::error(const unsigned int errCode, const XMLCh* const msgDomain,
                             const xercesc::XMLErrorReporter::ErrTypes errType, const XMLCh* const errorText,
                             const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc lineNum,
                             const XMLFileLoc colNum)
{
    fGuard.libraryError(errCode, msgDomain);
    XercesDOMParser::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
}

} // namespace tarnwick
