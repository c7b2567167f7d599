// libFuzzer entry: arbitrary bytes through the lint engine as the front ends drive it, a session checking
// one document held in memory with one checker kept across inputs as each worker keeps it across files: the
// streaming parse, the tree builder, the rules of the document's profile (the CellML walk included) and the
// inline suppressions applied under the settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/util/PlatformUtils.hpp>

#include "FileChecker.hpp"
#include "LintSession.hpp"
#include "PrologScanner.hpp"

namespace {

using tarnwick::lint::Finding;
using tarnwick::lint::Profile;

// An input whose first byte is one of these tags is checked under that profile, the rest of it as the
// document; no XML document starts with a control character. Any other input is checked under auto, which
// gives a CellML model CellML's rules (its units included), an SBML model SBML's, and any other document the
// core ones.
struct Mode {
    unsigned char tag;
    Profile profile;
};
constexpr Mode kModes[] = {
    {0x01, Profile::Core},   // CellML models held to tarnwick's rules alone
    {0x02, Profile::Cellml}, // any document held to CellML's rules
    {0x03, Profile::Sbml},   // any document held to SBML's rules: a bare math as an L3V2 formula
};

struct Engine {
    tarnwick::lint::FileChecker checker;
    std::vector<std::unique_ptr<tarnwick::lint::LintSession>> sessions; // auto, then one for each mode

    Engine()
    {
        sessions.push_back(session(Profile::Auto));
        for (const Mode& mode : kModes)
            sessions.push_back(session(mode.profile));
    }

    // No configuration file and no baseline: the input is the only thing read.
    static std::unique_ptr<tarnwick::lint::LintSession> session(Profile profile)
    {
        tarnwick::lint::SettingOverrides overrides;
        overrides.isolated = true;
        overrides.profile = profile;
        return std::make_unique<tarnwick::lint::LintSession>(overrides, "/nonexistent");
    }
};

Engine* gEngine = nullptr;

// The index of the input's session, its tag taken off the input.
std::size_t takeMode(const std::uint8_t*& data, std::size_t& size)
{
    for (std::size_t i = 0; size > 0 && i < std::size(kModes); ++i) {
        if (data[0] == kModes[i].tag) {
            ++data;
            --size;
            return i + 1;
        }
    }
    return 0;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// What every run must hold, whatever the input: a finding that breaks it is a bug of the engine.
void checkFindings(const std::vector<Finding>& findings)
{
    bool parseProblems = false;
    for (const Finding& finding : findings)
        parseProblems = parseProblems || startsWith(finding.rule, "xml-");
    for (const Finding& finding : findings) {
        const bool parse = startsWith(finding.rule, "xml-");
        const bool suppression = startsWith(finding.rule, "suppression-");
        bool sound = tarnwick::lint::findRule(finding.rule) != nullptr && !finding.message.empty();
        if (parse) {
            // Parse problems name no element, and leave the content unchecked.
            sound = sound && finding.path.empty();
        } else if (suppression) {
            sound = sound && finding.at.line > 0 && finding.disposition == tarnwick::lint::Disposition::Reported;
        } else {
            sound = sound && !parseProblems && !finding.path.empty() && finding.at.line > 0 &&
                    (finding.profile != "core" || finding.equation.line > 0);
        }
        // What a document cannot be checked for, no comment in it hides.
        if (finding.disposition != tarnwick::lint::Disposition::Reported)
            sound = sound && !tarnwick::lint::unignorable(finding.rule);
        if (!sound)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No XML catalog: a document held in memory has no directory, so the input can make the fuzzer read no file.
    ::setenv("XML_CATALOG_FILES", "", 1);
    xercesc::XMLPlatformUtils::Initialize();
    gEngine = new Engine; // kept for the whole run, as a worker keeps its checker
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t session = takeMode(data, size);
    tarnwick::lint::Position at;
    tarnwick::lint::findRootStartTag(data, size, at);

    tarnwick::lint::LintSession& lint = *gEngine->sessions[session];
    lint.useText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.xml");
    std::vector<Finding> findings = lint.check(gEngine->checker, 0);
    lint.settle(0, findings);
    checkFindings(findings);
    return 0;
}
