// The reader's events pass the guard before they reach the handlers.
#include "LimitedSAX2Reader.hpp"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/StdInInputSource.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "Transcode.hpp"

namespace tarnwick {

namespace {

// The reader keeps its scanner to itself; its validator hands it out to the validator's family
// only. Naming the accessor through a class of that family is allowed; no object is cast.
struct ValidatorScanner : xercesc::XMLValidator {
    static constexpr xercesc::XMLScanner* (xercesc::XMLValidator::*accessor)() = &ValidatorScanner::getScanner;
};

} // namespace

LimitedSAX2Reader::LimitedSAX2Reader(const ParseLimits& limits)
    : GuardHolder(*this, limits), SAX2XMLReaderImpl(fGuard.memoryManager())
{
    configureReader(*this);
    setProperty(xercesc::XMLUni::fgXercesSecurityManager, fGuard.securityManager());
    // External DTDs and entities come from the guard's policy or not at all.
    setXMLEntityResolver(fGuard.entityResolver());
    setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
}

xercesc::XMLScanner* LimitedSAX2Reader::guardedScanner() { return (getValidator()->*ValidatorScanner::accessor)(); }

void LimitedSAX2Reader::parseGuarded(const xercesc::InputSource& source)
{
    // The library hands its events to the reader only while a content handler is installed; the
    // guard sees them, and hears of the library's errors, whoever listens.
    guardedScanner()->setDocHandler(this);
    guardedScanner()->setErrorReporter(getErrorHandler() != nullptr ? static_cast<xercesc::XMLErrorReporter*>(this)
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

void LimitedSAX2Reader::parseFile(const char* path) { parseGuarded(*fGuard.fileSource(path)); }

void LimitedSAX2Reader::parseStdin() { parseGuarded(*fGuard.counted(std::make_unique<xercesc::StdInInputSource>())); }

void LimitedSAX2Reader::parseMemory(const XMLByte* data, std::size_t size, const char* systemId)
{
    parseGuarded(*fGuard.counted(std::make_unique<xercesc::MemBufInputSource>(data, size, Utf16(systemId).c_str())));
}

void LimitedSAX2Reader::startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                                     const XMLCh* const elemPrefix,
                                     const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                                     const bool isEmpty, const bool isRoot)
{
    fGuard.startElement(attrList, attrCount, isEmpty);
    SAX2XMLReaderImpl::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
}

void LimitedSAX2Reader::endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                                   const XMLCh* const elemPrefix)
{
    fGuard.endElement();
    SAX2XMLReaderImpl::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void LimitedSAX2Reader::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    fGuard.characters(length);
    SAX2XMLReaderImpl::docCharacters(chars, length, cdataSection);
}

void LimitedSAX2Reader::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    fGuard.characters(length);
    SAX2XMLReaderImpl::ignorableWhitespace(chars, length, cdataSection);
}

void LimitedSAX2Reader::error(const unsigned int errCode, const XMLCh* const msgDomain,
                              const xercesc::XMLErrorReporter::ErrTypes errType, const XMLCh* const errorText,
                              const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc lineNum,
                              const XMLFileLoc colNum)
{
    fGuard.libraryError(errCode, msgDomain);
    SAX2XMLReaderImpl::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
}

} // namespace tarnwick
