// One streaming pass with the lint engine: the shared reader configuration and limits, the compact
// tree and the rules; the math elements are counted as the DOM would list them.
#include "StreamCheck.hpp"

#include <sys/stat.h>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/util/XMLString.hpp>

#include "MathMLNamespace.hpp"
#include "TreeBuilder.hpp"

namespace tarnwick {
namespace {

class Decider : public lint::TreeBuilder {
public:
    using TreeBuilder::TreeBuilder;

    std::size_t maths() const { return fMaths; }
    bool warned() const { return fWarned; }

    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xercesc::Attributes& attributes) override
    {
        // Every math element of the namespace at any depth, as getElementsByTagNameNS finds them.
        if (xercesc::XMLString::equals(localname, u"math") && xercesc::XMLString::equals(uri, kMathMLNamespace))
            ++fMaths;
        TreeBuilder::startElement(uri, localname, qname, attributes);
    }
    // The report prints no warning, but a document with one is left to the report all the same.
    void warning(const xercesc::SAXParseException& /*exception*/) override { fWarned = true; }

private:
    std::size_t fMaths = 0;
    bool fWarned = false;
};

} // namespace

std::optional<std::size_t> passesOnStream(const char* path)
{
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    lint::LintReader reader;
    Decider decider(reader);
    reader.setContentHandler(&decider);
    reader.setLexicalHandler(&decider);
    reader.setErrorHandler(&decider);
    decider.begin(path);
    bool threw = false;
    try {
        reader.parseFile(path);
    } catch (...) {
        threw = true;
    }
    const bool clean =
        !threw && decider.finish().empty() && reader.getErrorCount() == 0 && !reader.limitHit() && !decider.warned();
    // The reader refers to the decider: detach it before either goes.
    reader.setContentHandler(nullptr);
    reader.setLexicalHandler(nullptr);
    reader.setErrorHandler(nullptr);
    if (!clean)
        return std::nullopt;
    return decider.maths();
}

} // namespace tarnwick
