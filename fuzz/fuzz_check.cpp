// libFuzzer entry: arbitrary bytes through the program's parse and its run over every math
// element, a failed equation printed included, all in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "Driver.hpp"
#include "LimitedDOMParser.hpp"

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

// Swallows the run's output: printing it would only slow the fuzzer down.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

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
    // A tenth of the program's entity expansions: each one costs the sanitizers a large mapping,
    // and a billion-laughs input at the full limit would take the fuzzer's whole time-out.
    tarnwick::ParseLimits limits;
    limits.maxEntityExpansions /= 10;
    tarnwick::LimitedDOMParser parser(limits);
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
    NullBuffer nothing;
    std::ostream out(&nothing);
    std::ostream err(&nothing);
    checkDocument(parser.getDocument(), out, err);
    return 0;
}
