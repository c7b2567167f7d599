// Depth and expansion limits enforced while the document is read.
#include "LimitedDOMParser.hpp"

#include <sys/stat.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Transcode.hpp"

namespace tarnwick {

using xercesc::XercesDOMParser;

// Sets each option explicitly, so a parse does not depend on the defaults of the library.
void configureParser(XercesDOMParser& parser)
{
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    // checkDocument finds math elements by namespace URI and local name, which needs a DOM built
    // with namespace processing on.
    parser.setDoNamespaces(true);
    parser.setDoSchema(false);
    parser.setValidationSchemaFullChecking(false);
    // Entity text is put into the tree as ordinary content, with no reference node standing
    // between an element and its children.
    parser.setCreateEntityReferenceNodes(false);
}

namespace detail {

// Exceptions get their memory straight from the library's manager, so raising one is not measured
// against fMaxBlock.
xercesc::MemoryManager* BudgetMemoryManager::getExceptionMemoryManager()
{
    return xercesc::XMLPlatformUtils::fgMemoryManager->getExceptionMemoryManager();
}

void* BudgetMemoryManager::allocate(XMLSize_t size)
{
    // stopExpansion throws, so an oversized request leaves through the library code that asked for
    // the block and nothing is allocated.
    if (fMaxBlock != 0 && size > fMaxBlock)
        fParser->stopExpansion();
    return xercesc::XMLPlatformUtils::fgMemoryManager->allocate(size);
}

// Blocks come from the global manager whether or not a limit was in force, so they can be freed at
// any time, also between parses.
void BudgetMemoryManager::deallocate(void* p) { xercesc::XMLPlatformUtils::fgMemoryManager->deallocate(p); }

} // namespace detail

// The base constructor already allocates through fBudgetMemory. That works before fParser is set
// because fMaxBlock is still 0, and allocate then does not touch fParser.
LimitedDOMParser::LimitedDOMParser(const ParseLimits& limits)
    : XercesDOMParser(nullptr, &fBudgetMemory), fLimits(limits)
{
    fBudgetMemory.fParser = this;
    configureParser(*this);
    fSecurityManager.setEntityExpansionLimit(fLimits.maxEntityExpansions);
    // The parser keeps only a pointer, so the security manager is a member that lives as long as
    // the parser does.
    setSecurityManager(&fSecurityManager);
}

void LimitedDOMParser::parseFile(const char* path)
{
    struct stat info {};
    // A path that cannot be examined, or is no regular file, counts as 0 bytes and gets the bare
    // allowance. The parse is still attempted, so that the library reports a file it cannot open.
    const std::uint64_t size = ::stat(path, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    begin(size);
    try {
        parse(Utf16(path).c_str());
    } catch (...) {
        // The block limit is lifted on both ways out; left in place, it would also apply to
        // allocations made after the parse.
        end();
        throw;
    }
    end();
}

void LimitedDOMParser::parseMemory(const XMLByte* data, std::size_t size, const char* systemId)
{
    // The source refers to the caller's bytes without copying them, so they must stay valid until
    // the parse returns.
    const xercesc::MemBufInputSource source(data, size, Utf16(systemId).c_str());
    begin(size);
    try {
        parse(source);
    } catch (...) {
        end();
        throw;
    }
    end();
}

void LimitedDOMParser::begin(std::uint64_t inputSize)
{
    fDepth = 0;
    fCharacters = 0;
    // With the default limits a file of 1,000 bytes may deliver 4 * 1,000 + 16,777,216 =
    // 16,781,216 characters, and its largest block is then 67,124,864 bytes with two-byte
    // characters.
    fCharacterBudget = fLimits.charactersPerByte * inputSize + fLimits.characterAllowance;
    // Room for a buffer of the whole budget that has doubled on its way there; text the file
    // really holds comes nowhere near it.
    fBudgetMemory.fMaxBlock = 2 * sizeof(XMLCh) * fCharacterBudget;
}

void LimitedDOMParser::end() { fBudgetMemory.fMaxBlock = 0; }

void LimitedDOMParser::startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId,
                                    const XMLCh* const elemPrefix,
                                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                                    const bool isEmpty, const bool isRoot)
{
    // Checked before the base class builds the node. With a limit of 1000 the 1000th nested
    // element arrives at depth 999 and passes; the next one finds 1000 and stops the parse.
    if (fDepth >= fLimits.maxDepth)
        stop("Elements are nested deeper than the limit of " + std::to_string(fLimits.maxDepth) + " levels");
    if (attrCount > fLimits.maxAttributes)
        stop("An element has more attributes than the limit of " + std::to_string(fLimits.maxAttributes));
    // Attribute values are charged to the same budget as text, since entities can swell either.
    XMLSize_t attributeCharacters = 0;
    for (XMLSize_t i = 0; i < attrCount; ++i)
        attributeCharacters += xercesc::XMLString::stringLen(attrList.elementAt(i)->getValue());
    countCharacters(attributeCharacters);
    XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    // An empty element gets no endElement call.
    if (!isEmpty)
        ++fDepth;
}

void LimitedDOMParser::endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh* const elemPrefix)
{
    // The guard keeps the unsigned depth from wrapping round to a huge value, which would stop the
    // next element.
    if (fDepth > 0)
        --fDepth;
    XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
}

void LimitedDOMParser::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    // Charged before the base class appends the text to the tree, so text over the budget is not
    // stored.
    countCharacters(length);
    XercesDOMParser::docCharacters(chars, length, cdataSection);
}

void LimitedDOMParser::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection)
{
    // Whitespace the library reports separately still takes room in the document, so it draws on
    // the same budget.
    countCharacters(length);
    XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void LimitedDOMParser::countCharacters(XMLSize_t length)
{
    fCharacters += length;
    // A document that uses its budget exactly still passes; one character more stops it.
    if (fCharacters > fCharacterBudget)
        stopExpansion();
}

// Both guards end here: countCharacters for text already delivered, and allocate for a value that
// is still growing.
void LimitedDOMParser::stopExpansion()
{
    // Once: the report itself must not trip the limit again.
    fBudgetMemory.fMaxBlock = 0;
    stop("Entity expansion makes the document larger than the limit of " + std::to_string(fCharacterBudget) +
         " characters");
}

void LimitedDOMParser::stop(const std::string& message)
{
    // The handler hears of the error first, with the scanner's current position. Without a handler
    // the parse ends all the same, by the throw below.
    const xercesc::Locator* locator = getScanner()->getLocator();
    if (xercesc::ErrorHandler* handler = getErrorHandler()) {
        const xercesc::SAXParseException exception(Utf16(message.c_str()).c_str(), *locator);
        handler->fatalError(exception);
    }
    // The scanner takes this as the end of the parse after a fatal error.
    throw xercesc::XMLErrs::ExpectedEndOfTagX;
}

} // namespace tarnwick
