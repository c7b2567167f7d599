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
    // How findings are placed: called while the tree of the math is alive.
    void setLocate(Locate locate) { fLocate = std::move(locate); }
    // Whether names of the last math wait, unplaced, for its kinetic law to end: its tree must be kept till then
    // or till flush(). Placing every name of a kinetic law up front would cost more than checking it.
    bool holding() const { return fHolding; }
    void flush();
    SbmlVersion version() const { return fVersion; }
    bool bare() const { return fBare; }
    // A bare formula's own SBML namespace, as an attribute names it, sets its version.
    void bareVersion(SbmlVersion version) { fVersion = version; }

    // Elements outside math; `out` takes the findings that the end of a kinetic law or the model settles.
    void startElement(const XMLCh* uri, const XMLCh* localName, const xercesc::Attributes& attributes);
    void endElement(std::vector<Finding>& out);

    // Checks a complete math element whose parent is the innermost open element.
    void check(const MathNode& math, std::vector<Finding>& out);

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
        // Elements that declare a name.
        Compartment,
        Species,
        Parameter,
        LocalParameter,
        Reaction,
        SpeciesReference,
        UnitDefinition,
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
    // A name of a kinetic law's math not yet placed: the finding is made from the nodes while the tree is kept.
    struct LawName {
        std::size_t offset, length; // in fLawNameText
        const MathNode* node;
        const MathNode* statement;
    };
    struct Function {
        std::u16string id;
        int arity = -1; // -1 until its lambda is seen: then any count is accepted
    };

    void resetModel();
    Kind kindOf(const XMLCh* uri, const XMLCh* localName) const;
    Kind lookUpKind(const XMLCh* uri, const XMLCh* localName) const;
    void declare(Kind kind, Kind parent, const xercesc::Attributes& attributes);
    // Calls and units settled at once when what they name is known already; else false.
    bool settledNow(const SbmlReference& name, int caller, std::vector<Finding>& out);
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
    NameCounts fValues, fUnits, fLocals;
    Locate fLocate;
    bool fHolding = false;
    struct Check {
        bool inLaw; // the math of a kinetic law, whose local parameters are names too
        int caller; // the function definition whose math it is, or -1
        std::vector<Finding>* out;
    };
    Check fCheck{false, -1, nullptr}; // the math being checked
    std::vector<Function> fFunctions;
    std::unordered_map<std::u16string, std::size_t> fFunctionIndex;
    std::vector<std::vector<std::u16string>> fCalls; // per function definition, the names its body calls
    std::vector<Pending> fLawPending, fModelPending;
    std::vector<LawName> fLawNames;
    std::u16string fLawNameText;
    // The element names seen, by the parser's pointer to them, which stays the same for one name in a document.
    struct SeenKind {
        const XMLCh* name;
        const XMLCh* uri;
        Kind kind;
    };
    mutable SeenKind fSeen[64] = {};
    // Places the held names of the kinetic law; `keep` tells which are settled without a finding.
    template <typename Keep>
    void placeLawNames(Keep keep);
};

} // namespace tarnwick::lint
