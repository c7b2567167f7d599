// libFuzzer entry: arbitrary bytes through the lint engine's streaming parse, its tree builder and
// the validator's check of every math element, with one reader and one builder kept across inputs
// as each worker of the lint command keeps them across files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "PrologScanner.hpp"
#include "TreeBuilder.hpp"

namespace {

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

struct Engine {
    EmptyEntityResolver resolver;
    tarnwick::lint::LintReader reader;
    tarnwick::lint::TreeBuilder builder{reader};

    Engine()
    {
        reader.setContentHandler(&builder);
        reader.setLexicalHandler(&builder);
        reader.setErrorHandler(&builder);
        reader.setXMLEntityResolver(&resolver);
    }
};

Engine* gEngine = nullptr;

// What every run must hold, whatever the input: a finding that breaks it is a bug of the engine.
void checkFindings(const std::vector<tarnwick::lint::Finding>& findings)
{
    bool parseProblems = false;
    for (const tarnwick::lint::Finding& finding : findings) {
        const bool parse = finding.rule.rfind("xml-", 0) == 0;
        parseProblems = parseProblems || parse;
        // Parse problems come alone and name no element; content findings always do.
        if (parse ? !finding.path.empty()
                  : parseProblems || finding.path.empty() || finding.at.line == 0 || finding.equation.line == 0 ||
                        finding.message.empty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xercesc::XMLPlatformUtils::Initialize();
    gEngine = new Engine; // kept for the whole run, as a worker keeps its checker
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tarnwick::lint::Position at;
    tarnwick::lint::findRootStartTag(data, size, at);

    Engine& engine = *gEngine;
    engine.builder.begin("fuzz.xml");
    try {
        engine.reader.parseMemory(data, size, "fuzz.xml");
    } catch (...) {
        engine.builder.parseException("An error occured during parsing");
    }
    checkFindings(engine.builder.finish());
    return 0;
}
