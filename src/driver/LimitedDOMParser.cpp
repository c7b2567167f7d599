// Depth and expansion limits enforced while the document is read.
#include "LimitedDOMParser.hpp"

#include <sys/stat.h>

#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "Transcode.hpp"

namespace tarnwick {

using xercesc::XercesDOMParser;

void configureParser(XercesDOMParser& parser)
{
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    parser.setDoNamespaces(true);
    parser.setDoSchema(false);
    parser.setValidationSchemaFullChecking(false);
    parser.setCreateEntityReferenceNodes(false);
}

LimitedDOMParser::LimitedDOMParser(const ParseLimits& limits) : fLimits(limits)
{
    configureParser(*this);
    fSecurityManager.setEntityExpansionLimit(fLimits.maxEntityExpansions);
    setSecurityManager(&fSecurityManager);
}

void LimitedDOMParser::parseFile(const char* path)
{
    struct stat info {};
    const std::uint64_t size = ::stat(path, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    fDepth = 0;
    fCharacters = 0;
    fCharacterBudget = size + fLimits.characterAllowance;
    parse(Utf16(path).c_str());
}

void LimitedDOMParser::startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                                    const XMLCh* const elemPrefix,
                                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                                    const bool isEmpty, const bool isRoot)
{
    if (fDepth >= fLimits.maxDepth)
        stop("Elements are nested deeper than the limit of " + std::to_string(fLimits.maxDepth) + " levels");
    XMLSize_t attributeCharacters = 0;
    for (XMLSize_t i = 0; i < attrCount; ++i)
        attributeCharacters += xercesc::XMLString::stringLen(attrList.elementAt(i)->getValue());
    countCharacters(attributeCharacters);
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    // An empty element gets no endElement call.
    if (!isEmpty)
        ++fDepth;
}

void LimitedDOMParser::endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                                  const bool isRoot, const XMLCh* const elemPrefix)
{
    if (fDepth > 0)
        --fDepth;
    XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void LimitedDOMParser::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    countCharacters(length);
    XercesDOMParser::docCharacters(chars, length, cdataSection);
}

void LimitedDOMParser::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    countCharacters(length);
    XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void LimitedDOMParser::countCharacters(XMLSize_t length)
{
    fCharacters += length;
    if (fCharacters > fCharacterBudget)
        stop("Entity expansion makes the document larger than the limit of " + std::to_string(fCharacterBudget) +
             " characters");
}

void LimitedDOMParser::stop(const std::string& message)
{
    const xercesc::Locator* locator = getScanner()->getLocator();
    if (xercesc::ErrorHandler* handler = getErrorHandler()) {
        const xercesc::SAXParseException exception(Utf16(message.c_str()).c_str(), *locator);
        handler->fatalError(exception);
    }
    // The scanner takes this as the end of the parse after a fatal error.
    throw xercesc::XMLErrs::ExpectedEndOfTagX;
}

} // namespace tarnwick
