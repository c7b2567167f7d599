// The CellML model around the math elements, as the document streams by: which component holds a
// math element, the variables and units declared so far, and the names that wait for the end of
// their component or model to be resolved. Memory follows the number of names, not the document.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xercesc/sax2/Attributes.hpp>

#include "Catalog.hpp"
#include "Finding.hpp"
#include "MathLint.hpp"
#include "NameCounts.hpp"

namespace tarnwick::lint {

// The version a root element names, when it is a CellML model.
std::optional<CellmlVersion> cellmlVersionOf(const XMLCh* uri, const XMLCh* localName);

// "cellml1.0", "cellml1.1", "cellml2.0".
const char* cellmlProfileName(CellmlVersion version);

// The rules that need the model around the math, for the rule table.
struct ModelRuleInfo {
    const char* id;
    const char* summary;
    const char* example;
    Severity severity;
    const char* source;
};
const std::vector<ModelRuleInfo>& cellmlModelRules();

void setMessage(Finding& finding, const std::u16string& message);

// The value of the attribute `name` in no namespace, or nullptr. By index: the reader's look-up by name allocates.
const XMLCh* unqualifiedAttribute(const xercesc::Attributes& attributes, std::u16string_view name);

// What the units walk reads each element name as, by the tree's reading of it (16 kinds by 256 rows).
using UnitsOpTable = std::array<std::uint8_t, std::size_t{16} * 256U>;

class CellmlScope {
public:
    // A finding about `node` within `statement` for `rule`, placed and named by the caller; the rule and the message
    // are set by the scope afterwards (the rule is told beforehand for what the caller keeps per rule).
    using Locate = std::function<Finding(const MathNode& node, const MathNode& statement, const char* rule)>;

    void begin(CellmlVersion version);
    CellmlVersion version() const { return fVersion; }

    // Where the element outside math that starts now stands: the caller's index of its file, its start tag and its
    // path, which the caller appends to the text it is given. A model keeps the places of its units definitions to
    // its end, so a place becomes a finding only when one is reported, through the caller's `Expand`, which is set
    // before the first element.
    struct Place {
        Position at;
        std::uint32_t file = 0;
        std::size_t pathBegin = 0, pathEnd = 0; // in that text
    };
    using LocateHere = std::function<Place(std::string& paths)>;
    using Expand = std::function<Finding(const Place&, const std::string& paths)>;
    void setExpand(Expand expand) { fExpand = std::move(expand); }

    // Elements outside math; `out` takes the findings that the end of a component or the model settles.
    void startElement(const XMLCh* uri, const XMLCh* localName, const xercesc::Attributes& attributes,
                      const LocateHere& here);
    void endElement(std::vector<Finding>& out);

    // Whether a math element starting now is part of the model (else it is not checked), and whether a cn's
    // attributes and the elements' namespaces are needed in its tree.
    bool mathChecked() const;

    // Where the units check records each expression's units (none: not recorded), with the end positions of the
    // elements of the math element being checked.
    void recordUnits(std::vector<ExpressionUnits>* into, const std::unordered_map<const MathNode*, Position>* ends)
    {
        fRecord = into;
        fEnds = ends;
    }

    // Checks a complete math element that started where mathChecked() was asked.
    void check(const MathNode& math, const Locate& locate, std::vector<Finding>& out);

private:
    enum class Kind : std::uint8_t {
        Model,
        Component,
        Import,
        Reset,
        TestValue,
        ResetValue,
        Role,
        Units,
        Connection,
        Other,
        Foreign
    };
    struct Frame {
        Kind kind;
        bool outside; // inside an element of another namespace: not part of the model
        std::u16string name;
    };
    struct Pending {
        Finding finding;
        std::u16string name;
        bool units;
    };
    struct Variable {
        std::string units;                     // as written (UTF-8)
        std::optional<double> initial;         // a numeric initial_value
        bool connectable = false;              // it has an interface
        const units::Unit* resolved = nullptr; // once looked up (a resolved unit keeps its address)
    };
    // The keys of variableUnits are hashes already.
    struct PassHash {
        std::size_t operator()(std::size_t hash) const { return hash; }
    };
    struct Component {
        std::u16string name;
        NameCounts variables, units;
        std::vector<Pending> pending;
        units::Catalog::Scope scope = units::Catalog::kModel; // a scope of its own once it defines units (1.x)
        // By the hash of the name (hashName): a ci's text is looked up without a copy. Keyed by a hash the document
        // cannot choose, two names of one hash are as rare as the key is long.
        std::unordered_map<std::size_t, Variable, PassHash> variableUnits;
        // The few units its cn elements name, as written and as shown; at most kCnUnits, so never moved.
        struct CnUnits {
            std::u16string name;
            std::string shown;
            const units::Unit* unit;
        };
        static constexpr std::size_t kCnUnits = 32;
        std::vector<CnUnits> cnUnits;
        // The few units names it has been found to know: a name once known stays known.
        static constexpr std::size_t kKnownUnits = 16;
        std::vector<std::u16string> knownUnits;
    };
    // The hashes of the names of the math element's ci elements as the form check met them, for the units walk
    // that follows it over the same elements in the same order.
    struct CiHash {
        const MathNode* node;
        std::size_t hash;
    };
    std::vector<CiHash> fCiHashes;
    // A units definition's places in fPlaces: the units element, then each unit child.
    struct DefinitionPlaces {
        std::size_t first = 0, count = 0;
    };
    // A variable that a connection may name, in 16 bytes, as a model may have hundreds of thousands: the hash
    // of "component\nvariable" and the index of its units and scope in fConnectableUnits.
    struct Connectable {
        std::uint64_t key;
        std::uint32_t units; // kAmbiguous when two declarations share the key
    };
    static constexpr std::uint32_t kAmbiguous = 0xFFFFFFFFU;
    const Connectable* connectable(std::u16string_view component, std::u16string_view variable);

    // The units check (CellmlUnits.cpp).
    void unitsElement(Kind parent, const xercesc::Attributes& attributes, const LocateHere& here);
    void unitElement(const xercesc::Attributes& attributes, const LocateHere& here);
    void closeUnits(std::vector<Finding>& out);
    void variableElement(const xercesc::Attributes& attributes, const LocateHere& here);
    void connectionElement(const XMLCh* localName, const xercesc::Attributes& attributes, const LocateHere& here,
                           std::vector<Finding>& out);
    void definitionProblems(const std::vector<units::Catalog::Problem>& problems, std::vector<Finding>& out);
    void checkUnits(const MathNode& math, const Locate& locate, std::vector<Finding>& out);

    Kind kindOf(const XMLCh* uri, const XMLCh* localName);
    bool unitsKnown(std::u16string_view name, const Component* component) const;
    bool modelUnitsKnown(std::u16string_view name) const; // built in or defined in the model so far
    std::u16string undefinedUnits(std::u16string_view name, const std::u16string& componentName) const;
    Component* component();

    CellmlVersion fVersion = CellmlVersion::V10;
    std::vector<Frame> fFrames; // fFrames[0 .. fDepth) are open; the vector only grows, so names keep their buffers
    std::size_t fDepth = 0;
    const XMLCh* fCellmlUri = nullptr;  // the parser's pointer to the model's namespace, once seen
    std::vector<Component> fComponents; // fComponents[0 .. fOpenComponents) are open; the vector only grows
    std::size_t fOpenComponents = 0;
    NameCounts fModelUnits;
    std::vector<Pending> fModelPending; // units that the model's end settles
    // The few units the variables name, as written and in UTF-8 trimmed, and whether built in or the model's.
    struct UnitsText {
        std::u16string written;
        std::string utf8;
        bool known = false;
    };
    static constexpr std::size_t kUnitsTexts = 32;
    std::vector<UnitsText> fVariableUnitsText;
    // The few units names found in the model's scope since the last definition began, and what they stand for;
    // components without units of their own name the same few.
    std::vector<std::pair<std::string, const units::Unit*>> fModelUnitsFound;
    const units::Unit* lookUpUnits(const std::string& name, units::Catalog::Scope scope);

    units::Catalog fCatalog;
    std::vector<ExpressionUnits>* fRecord = nullptr;
    const std::unordered_map<const MathNode*, Position>* fEnds = nullptr;
    // What the units walk reads each name as, by the tree's own reading of it (kind, row), plus one; 0 until
    // met. Kept for the whole run, so that a model's many small math elements find their names read already.
    UnitsOpTable fUnitsOps{};
    ProfileNames fProfileNames;                      // the same for the form check
    std::vector<DefinitionPlaces> fDefinitionPlaces; // by catalog id
    std::deque<Place> fPlaces;                       // a deque: a model has many, and they never move
    std::string fPlacePaths;                         // their paths, one after the other
    std::string fHerePath;                           // the path of a finding made at once
    Finding findingHere(const LocateHere& here);
    Expand fExpand;
    std::optional<units::Catalog::Id> fOpenUnits; // the units element being read
    std::vector<Connectable> fConnectable;        // variables with an interface, sorted by key when fSorted
    bool fSorted = true;
    std::vector<std::pair<std::string, units::Catalog::Scope>> fConnectableUnits; // few: units name and scope
    std::unordered_map<std::string, std::uint32_t> fConnectableIndex;             // "scope\nname" -> index
    void keepConnectable(const Component& closed);
    static std::uint64_t connectableKey(std::uint64_t component, std::uint64_t variable);
    std::u16string fConnected[2];                      // the components of the open connection
    std::u16string fResetVariable, fResetTestVariable; // of the open 2.0 reset
    std::vector<Finding> fPendingOut;                  // findings made at a start tag, handed out at the next end tag
};

} // namespace tarnwick::lint
