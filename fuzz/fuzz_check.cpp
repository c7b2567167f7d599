// libFuzzer entry: arbitrary bytes through the program's parse, the check of every math element
// and the printing of a failed equation, all in memory.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "DOMPrinter.hpp"
#include "LimitedDOMParser.hpp"
#include "MathML.hpp"

namespace {

// Remembers errors without printing them: the run's output would only slow the fuzzer down.
class QuietErrorHandler : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override { fSawErrors = true; }
    void fatalError(const xercesc::SAXParseException&) override { fSawErrors = true; }
    void resetErrors() override {}
    bool sawErrors() const { return fSawErrors; }

private:
    bool fSawErrors = false;
};

// Every external DTD or entity reads as empty, so that an input cannot make the fuzzer read files,
// devices or the network.
class EmptyEntityResolver : public xercesc::XMLEntityResolver {
public:
    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* identifier) override
    {
        static const XMLByte nothing[] = {0};
        return new xercesc::MemBufInputSource(nothing, 0, identifier->getSystemId());
    }
};

const XMLCh gMathMLNameSpace[] = u"http://www.w3.org/1998/Math/MathML";

void checkDocument(xercesc::DOMDocument* document)
{
    xercesc::DOMNodeList* list = document->getElementsByTagNameNS(gMathMLNameSpace, u"math");
    const XMLSize_t length = list->getLength();
    for (XMLSize_t i = 0; i < length; ++i) {
        try {
            MathML_EquationList equations(list->item(i));
        } catch (const MathML_Exception& failure) {
            if (failure.code == MathML_Exception::INVALID_EQUATION_ERR)
                DOMPrinter(std::make_unique<xercesc::MemBufFormatTarget>()).print(failure.node);
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xercesc::XMLPlatformUtils::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietErrorHandler errors;
    EmptyEntityResolver resolver;
    tarnwick::LimitedDOMParser parser;
    parser.setErrorHandler(&errors);
    parser.setXMLEntityResolver(&resolver);
    try {
        parser.parseMemory(data, size, "fuzz.xml");
    } catch (...) {
        // The program reports these and stops; so does the fuzzer.
        return 0;
    }
    if (parser.getErrorCount() > 0 || errors.sawErrors())
        return 0;
    checkDocument(parser.getDocument());
    return 0;
}
