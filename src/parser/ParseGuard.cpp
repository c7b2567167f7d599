// Limits enforced while a document is read, and the configuration every parse shares.
#include "ParseGuard.hpp"

#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <vector>

#include <xercesc/validators/common/ContentSpecNode.hpp>

#include "ContentModelAutomaton.hpp"
#include "Transcode.hpp"

namespace tarnwick {

namespace {

using xercesc::XMLUni;

// One list of settings for both parser kinds.
struct Settings {
    bool namespaces = true;
    // Validate against a DTD when the document declares one.
    bool validateWhenDeclared = true;
    bool schema = false;
    bool schemaFullChecking = false;
};
constexpr Settings kSettings;
// Schemas would bring default attributes without a DTD: the guard counts characters only once a DTD comes.
static_assert(!kSettings.schema, "a schema's defaults would need the characters counted from the start");

// Passes the document's bytes through and tells the guard how many went by.
class CountingStream : public xercesc::BinInputStream {
public:
    CountingStream(xercesc::BinInputStream* inner, ParseGuard& guard) : fInner(inner), fGuard(guard) {}

    XMLFilePos curPos() const override { return fInner->curPos(); }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        // The library asks again several times after the end; each ask would be a system call.
        if (fEnded)
            return 0;
        const XMLSize_t count = fInner->readBytes(toFill, maxToRead);
        fEnded = count == 0 && maxToRead > 0;
        fGuard.bytesRead(count);
        return count;
    }
    const XMLCh* getContentType() const override { return fInner->getContentType(); }
    const XMLCh* getEncoding() const override { return fInner->getEncoding(); }

private:
    std::unique_ptr<xercesc::BinInputStream> fInner;
    ParseGuard& fGuard;
    bool fEnded = false;
};

class CountingSource : public xercesc::InputSource {
public:
    CountingSource(std::unique_ptr<xercesc::InputSource> inner, ParseGuard& guard)
        : InputSource(inner->getSystemId(), inner->getPublicId()), fInner(std::move(inner)), fGuard(guard)
    {
        if (fInner->getEncoding() != nullptr)
            setEncoding(fInner->getEncoding());
        setIssueFatalErrorIfNotFound(fInner->getIssueFatalErrorIfNotFound());
    }

    xercesc::BinInputStream* makeStream() const override
    {
        xercesc::BinInputStream* stream = fInner->makeStream();
        return stream == nullptr ? nullptr : new CountingStream(stream, fGuard);
    }

private:
    std::unique_ptr<xercesc::InputSource> fInner;
    ParseGuard& fGuard;
};

} // namespace

namespace detail {

xercesc::MemoryManager* BudgetMemoryManager::getExceptionMemoryManager()
{
    return xercesc::XMLPlatformUtils::fgMemoryManager->getExceptionMemoryManager();
}

void* BudgetMemoryManager::allocate(XMLSize_t size)
{
    if (fGuard.blockTooLarge(size))
        fGuard.stopCharacters();
    return xercesc::XMLPlatformUtils::fgMemoryManager->allocate(size);
}

void BudgetMemoryManager::deallocate(void* p) { xercesc::XMLPlatformUtils::fgMemoryManager->deallocate(p); }

} // namespace detail

ParseGuard::ParseGuard(ParseHost& host, const ParseLimits& limits) : fHost(host), fLimits(limits), fMemory(*this)
{
    fSecurity.setEntityExpansionLimit(fLimits.maxEntityExpansions);
}

void ParseGuard::begin()
{
    fDepth = 0;
    fCharacters = 0;
    fCounting = fLimits.charactersPerByte == 0;
    fBytesRead = 0;
    fLimitHit = false;
    fActive = true;
}

void ParseGuard::end() { fActive = false; }

std::unique_ptr<xercesc::InputSource> ParseGuard::counted(std::unique_ptr<xercesc::InputSource> source)
{
    fPolicy.setDocument(*source);
    return std::make_unique<CountingSource>(std::move(source), *this);
}

std::unique_ptr<xercesc::InputSource> ParseGuard::fileSource(const char* path)
{
    return counted(fPolicy.documentSource(path));
}

std::uint64_t ParseGuard::characterBudget() const
{
    return fLimits.charactersPerByte * fBytesRead + fLimits.characterAllowance;
}

bool ParseGuard::blockTooLarge(XMLSize_t size) const
{
    // Room for a buffer of the whole budget that has doubled on its way there; text the file
    // really holds comes nowhere near it.
    return fActive && size > 2 * sizeof(XMLCh) * characterBudget();
}

void ParseGuard::startElement(const xercesc::XMLElementDecl& element,
                              const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, XMLSize_t count, bool isEmpty)
{
    if (fDepth >= fLimits.maxDepth)
        stop("Elements are nested deeper than the limit of " + std::to_string(fLimits.maxDepth) + " levels");
    if (count > fLimits.maxAttributes)
        stop("An element has more attributes than the limit of " + std::to_string(fLimits.maxAttributes));
    // An empty element gets no endElement call.
    if (!isEmpty)
        ++fDepth;
    if (!fCounting)
        return;
    // Names count too: entities can repeat an element with a long name as well as any text. Counted as
    // prefix, colon and local part: the library builds the qualified name only on request.
    const auto qualifiedLength = [](const XMLCh* prefix, const XMLCh* localPart) {
        const XMLSize_t prefixLength = xercesc::XMLString::stringLen(prefix);
        return prefixLength + (prefixLength > 0 ? 1 : 0) + xercesc::XMLString::stringLen(localPart);
    };
    const xercesc::QName* name = element.getElementName();
    XMLSize_t delivered = qualifiedLength(name->getPrefix(), name->getLocalPart());
    for (XMLSize_t i = 0; i < count; ++i) {
        const xercesc::XMLAttr* attribute = attributes.elementAt(i);
        delivered += qualifiedLength(attribute->getPrefix(), attribute->getName()) +
                     xercesc::XMLString::stringLen(attribute->getValue());
    }
    countCharacters(delivered);
}

bool ParseGuard::libraryError(unsigned int code, const XMLCh* domain, const XMLCh* systemId, const XMLCh* publicId,
                              XMLFileLoc line, XMLFileLoc column)
{
    if (fAsking) {
        fAsking = false;
        fPosition = {systemId != nullptr ? systemId : u"", publicId != nullptr ? publicId : u"", line, column};
        return true;
    }
    if (code == xercesc::XMLErrs::EntityExpansionLimitExceeded &&
        xercesc::XMLString::equals(domain, xercesc::XMLUni::fgXMLErrDomain))
        fLimitHit = true;
    return false;
}

void ParseGuard::endElement()
{
    if (fDepth > 0)
        --fDepth;
}

void ParseGuard::countCharacters(XMLSize_t length)
{
    fCharacters += length;
    if (fCharacters > characterBudget())
        stopCharacters();
}

void ParseGuard::markup(const XMLCh* text, const XMLCh* more)
{
    if (fCounting)
        countCharacters(xercesc::XMLString::stringLen(text) + xercesc::XMLString::stringLen(more));
}

void ParseGuard::elementDeclared(const xercesc::DTDElementDecl& element)
{
    // Counted without recursion, as the library cannot be trusted to walk a model this large.
    std::size_t size = 0;
    std::vector<const xercesc::ContentSpecNode*> pending;
    if (const xercesc::ContentSpecNode* model = element.getContentSpec())
        pending.push_back(model);
    while (!pending.empty()) {
        const xercesc::ContentSpecNode* node = pending.back();
        pending.pop_back();
        if (++size > fLimits.maxContentModelSize)
            stop("An element's content model has more particles than the limit of " +
                 std::to_string(fLimits.maxContentModelSize));
        if (node->getFirst() != nullptr)
            pending.push_back(node->getFirst());
        if (node->getSecond() != nullptr)
            pending.push_back(node->getSecond());
    }
    // Mixed content is matched against a plain list, without an automaton.
    if (element.getModelType() == xercesc::DTDElementDecl::Children && element.getContentSpec() != nullptr &&
        !contentModelAutomatonFits(*element.getContentSpec(), fLimits.maxContentModelAutomaton))
        stop("An element's content model is too ambiguous: the automaton to validate it would pass the limit of " +
             std::to_string(fLimits.maxContentModelAutomaton) + " entries");
}

void ParseGuard::stopCharacters()
{
    const std::uint64_t budget = characterBudget();
    // Once: the report itself must not trip the limit again.
    fActive = false;
    stop("Text, attribute values, names, comments and processing instructions exceed the limit of " +
         std::to_string(budget) + " characters (" + std::to_string(fLimits.charactersPerByte) + " per byte of the " +
         std::to_string(fBytesRead) + " bytes read, plus " + std::to_string(fLimits.characterAllowance) + ")");
}

void ParseGuard::stop(const std::string& message)
{
    fLimitHit = true;
    fail(message);
}

void ParseGuard::refuse(const std::string& message) { fail(message); }

void ParseGuard::fail(const std::string& message)
{
    fActive = false;
    // The library tells where the parse stands only with an error it reports: the validator's
    // report comes back to the guard (libraryError) with the position of the document or external
    // entity being read, and counts as an error whether or not anyone listens, so that a parse cut
    // short never looks clean.
    fPosition = Position();
    fAsking = true;
    fHost.guardedValidator().emitError(xercesc::XMLValid::GenericError);
    fAsking = false;
    if (xercesc::ErrorHandler* handler = fHost.guardedErrorHandler()) {
        const xercesc::SAXParseException exception(Utf16(message.c_str()).c_str(), fPosition.publicId.c_str(),
                                                   fPosition.systemId.c_str(), fPosition.line, fPosition.column);
        handler->fatalError(exception);
    }
    // The scanner takes this as the end of the parse after a fatal error.
    throw xercesc::XMLErrs::ExpectedEndOfTagX;
}

void configureParser(xercesc::XercesDOMParser& parser)
{
    parser.setValidationScheme(kSettings.validateWhenDeclared ? xercesc::XercesDOMParser::Val_Auto
                                                              : xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(kSettings.namespaces);
    parser.setDoSchema(kSettings.schema);
    parser.setValidationSchemaFullChecking(kSettings.schemaFullChecking);
    // Entities are expanded in place, as a reader of the document sees them.
    parser.setCreateEntityReferenceNodes(false);
}

void configureReader(xercesc::SAX2XMLReader& reader)
{
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, kSettings.namespaces);
    reader.setFeature(XMLUni::fgSAX2CoreValidation, kSettings.validateWhenDeclared);
    reader.setFeature(XMLUni::fgXercesDynamic, kSettings.validateWhenDeclared);
    reader.setFeature(XMLUni::fgXercesSchema, kSettings.schema);
    reader.setFeature(XMLUni::fgXercesSchemaFullChecking, kSettings.schemaFullChecking);
}

} // namespace tarnwick
