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
    // The math elements before the outermost one in which the first rule broke.
    std::size_t mathsBeforeFailure() const { return contentFindings() > 0 ? fBeforeFailure : 0; }
    bool warned() const { return fWarned; }

    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xercesc::Attributes& attributes) override
    {
        // Every math element of the namespace at any depth, as getElementsByTagNameNS finds them.
        const bool math =
            xercesc::XMLString::equals(localname, u"math") && xercesc::XMLString::equals(uri, kMathMLNamespace);
        if (fInMath > 0) {
            ++fInMath;
        } else if (math) {
            // Every outermost math element before this one has been checked.
            if (contentFindings() == 0)
                fBeforeFailure = fMaths;
            fInMath = 1;
        }
        fMaths += math ? 1 : 0;
        TreeBuilder::startElement(uri, localname, qname, attributes);
    }
    void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override
    {
        if (fInMath > 0)
            --fInMath;
        TreeBuilder::endElement(uri, localname, qname);
    }
    // The report prints no warning, but a document with one is left to the report all the same.
    void warning(const xercesc::SAXParseException& /*exception*/) override { fWarned = true; }

private:
    std::size_t fMaths = 0;
    std::size_t fInMath = 0; // depth inside the outermost math element
    std::size_t fBeforeFailure = 0;
    bool fWarned = false;
};

} // namespace

StreamVerdict decideOnStream(const char* path)
{
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    lint::LintReader reader;
    Decider decider(reader);
    // tarnwick's own rules, whatever kind of model the document is.
    decider.setProfile(lint::Profile::Core);
    decider.setVerdictOnly(true);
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
    const std::size_t passedBefore = decider.mathsBeforeFailure();
    const bool clean =
        !threw && decider.finish().empty() && reader.getErrorCount() == 0 && !reader.limitHit() && !decider.warned();
    // The reader refers to the decider: detach it before either goes.
    reader.setContentHandler(nullptr);
    reader.setLexicalHandler(nullptr);
    reader.setErrorHandler(nullptr);
    if (!clean)
        return {false, passedBefore};
    return {true, decider.maths()};
}

} // namespace tarnwick
