// One streaming pass with the lint engine: the shared reader configuration and limits, the compact
// tree and the rules; the math elements are counted as the DOM would list them.
#include "StreamCheck.hpp"

#include <sys/stat.h>

#include "TreeBuilder.hpp"

namespace tarnwick {
namespace {

// The builder's verdict; the report prints no warning, but a document with one is left to it all the same.
class Decider : public lint::TreeBuilder {
public:
    using TreeBuilder::TreeBuilder;

    bool warned() const { return fWarned; }
    void warning(const xercesc::SAXParseException& /*exception*/) override { fWarned = true; }

private:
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
    reader.setRecordPrefix(false);
    reader.listenToScanner(decider.scannerEvents());
    reader.setErrorHandler(&decider);
    decider.begin(path);
    bool threw = false;
    try {
        reader.parseFile(path);
    } catch (...) {
        threw = true;
    }
    const std::size_t passedBefore = decider.mathElementsBeforeFinding();
    const std::size_t maths = decider.mathElements();
    const bool clean =
        !threw && decider.finish().empty() && reader.getErrorCount() == 0 && !reader.limitHit() && !decider.warned();
    // The reader refers to the decider: detach it before either goes.
    reader.stopListeningToScanner();
    reader.setErrorHandler(nullptr);
    if (!clean)
        return {false, passedBefore};
    return {true, maths};
}

} // namespace tarnwick
