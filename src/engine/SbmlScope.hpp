// The SBML model around the math elements, as the document streams by: which element holds a math element
// (and so what it must yield), the names the model declares, the local parameters of the kinetic law, and the
// names that wait for the end of their kinetic law or of the model to be resolved. Memory follows the number of
// names, not the document.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xercesc/sax2/Attributes.hpp>

#include "Finding.hpp"
#include "MathLint.hpp"
#include "NameCounts.hpp"

namespace tarnwick::lint {

// The version a root element names, when it is an SBML Level 2 or 3 document.
std::optional<SbmlVersion> sbmlVersionOf(const XMLCh* uri, const XMLCh* localName);

// "sbml2.1" ... "sbml3.2".
const char* sbmlProfileName(SbmlVersion version);

// The rules that need the model around the math, for the rule table.
const std::vector<ProfileRuleInfo>& sbmlModelRules();

class SbmlScope {
public:
    using Locate = std::function<Finding(const MathNode& node, const MathNode& statement)>;

    // A model of `version`, or (bare) a formula without a model, judged at `version`.
    void begin(SbmlVersion version, bool bare);
    SbmlVersion version() const { return fVersion; }
    bool bare() const { return fBare; }
    // A bare formula's own SBML namespace, as an attribute names it, sets its version.
    void bareVersion(SbmlVersion version) { fVersion = version; }

    // Elements outside math; `out` takes the findings that the end of a kinetic law or the model settles.
    void startElement(const XMLCh* uri, const XMLCh* localName, const xercesc::Attributes& attributes);
    void endElement(std::vector<Finding>& out);

    // Checks a complete math element whose parent is the innermost open element.
    void check(const MathNode& math, const Locate& locate, std::vector<Finding>& out);

private:
    enum class Kind : std::uint8_t {
        Root,
        Model,
        FunctionDefinition,
        KineticLaw,
        StoichiometryMath,
        InitialAssignment,
        Rule,
        Constraint,
        Trigger,
        Delay,
        Priority,
        EventAssignment,
        ListOfParameters,
        Other,
        Outside, // notes, annotation, a constraint's message, another namespace: not part of the model's mathematics
    };
    struct Frame {
        Kind kind;
        std::u16string name;
    };
    struct Pending {
        Finding finding;
        std::u16string name;
        SbmlReference::Kind kind;
        unsigned count;
        int caller; // the function definition whose body holds it, or -1
    };
    struct Function {
        std::u16string id;
        int arity = -1; // -1 until its lambda is seen: then any count is accepted
    };

    void resetModel();
    Kind kindOf(const XMLCh* uri, const XMLCh* localName) const;
    void declare(Kind parent, std::u16string_view element, const xercesc::Attributes& attributes);
    void settleModel(std::vector<Finding>& out);
    void settle(Pending& pending, std::vector<Finding>& out);
    bool recursive(std::size_t from) const;

    SbmlVersion fVersion = SbmlVersion::L3V2;
    bool fBare = false;
    bool fPackages = false;
    std::vector<Frame> fFrames; // fFrames[0 .. fDepth) are open; the vector only grows
    std::size_t fDepth = 0;
    const XMLCh* fSbmlUri = nullptr;
    int fFunction = -1; // the function definition open, as an index into fFunctions
    bool fInLaw = false;
    NameCounts fValues, fUnits, fLocals, fOthers;
    std::vector<Function> fFunctions;
    std::unordered_map<std::u16string, std::size_t> fFunctionIndex;
    std::vector<std::vector<std::u16string>> fCalls; // per function definition, the names its body calls
    std::vector<Pending> fLawPending, fModelPending;
};

} // namespace tarnwick::lint
