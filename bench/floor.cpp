// The least any checker on this parser can do: stream the file through the library's SAX2 reader
// with the checker's parser configuration, and see every element and character of every math
// element once. Keeps the library's defaults (memory manager, allocator, buffers) and sets no limits;
// linked as tarnwick is.
#include <cstdio>
#include <memory>

#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "MathMLNamespace.hpp"
#include "ParseGuard.hpp"

using namespace xercesc;

namespace {

class Tally : public DefaultHandler {
public:
    unsigned long maths = 0;
    unsigned long elements = 0;
    unsigned long text = 0;
    bool failed = false;

    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname, const Attributes&) override
    {
        if (fDepth == 0 && XMLString::equals(localname, u"math") &&
            XMLString::equals(uri, tarnwick::kMathMLNamespace)) {
            ++maths;
            fDepth = 1;
        } else if (fDepth > 0) {
            ++fDepth;
        }
        if (fDepth > 0) {
            ++elements;
            text += XMLString::stringLen(qname);
        }
    }
    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override
    {
        if (fDepth > 0)
            --fDepth;
    }
    void characters(const XMLCh* const, const XMLSize_t length) override
    {
        if (fDepth > 0)
            text += length;
    }
    void error(const SAXParseException&) override { failed = true; }
    void fatalError(const SAXParseException&) override { failed = true; }

private:
    unsigned long fDepth = 0;
};

int run(const char* path)
{
    const std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    tarnwick::configureReader(*reader);
    Tally tally;
    reader->setContentHandler(&tally);
    reader->setErrorHandler(&tally);
    reader->parse(path);
    if (tally.failed || reader->getErrorCount() > 0)
        return 1;
    std::printf("%lu math elements, %lu elements, %lu characters\n", tally.maths, tally.elements, tally.text);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <XML file>\n", argv[0]);
        return 2;
    }
    XMLPlatformUtils::Initialize();
    int status = 1;
    try {
        status = run(argv[1]);
    } catch (const XMLException&) {
        std::fprintf(stderr, "parse failed\n");
    }
    XMLPlatformUtils::Terminate();
    return status;
}
