// Names are resolved where CellML resolves them: a ci in the component that holds its math, a cn's
// units in the component (1.x), the model and its imports, or among the built-in units.
#include "CellmlScope.hpp"

#include <algorithm>
#include <unordered_set>

#include <xercesc/util/XMLString.hpp>

#include "ShownName.hpp"
#include "TreeBuilder.hpp"

namespace tarnwick::lint {

namespace {

using xercesc::XMLString;

// Names built in for all three versions; the spellings that only 1.x accepts are added in builtIn.
constexpr const char16_t* kBuiltInUnits[] = {
    u"ampere",  u"becquerel", u"candela",   u"coulomb", u"dimensionless", u"farad",    u"gram",   u"gray",
    u"henry",   u"hertz",     u"joule",     u"katal",   u"kelvin",        u"kilogram", u"litre",  u"lumen",
    u"lux",     u"metre",     u"mole",      u"newton",  u"ohm",           u"pascal",   u"radian", u"second",
    u"siemens", u"sievert",   u"steradian", u"tesla",   u"volt",          u"watt",     u"weber"};

bool builtIn(std::u16string_view name, CellmlVersion version)
{
    static const std::unordered_set<std::u16string_view> units(std::begin(kBuiltInUnits), std::end(kBuiltInUnits));
    return units.count(name) != 0 ||
           (version != CellmlVersion::V20 && (name == u"celsius" || name == u"liter" || name == u"meter"));
}

} // namespace

// Replaces whatever message the finding already carried, turning the UTF-16 text into the UTF-8
// that findings hold.
void setMessage(Finding& finding, const std::u16string& message)
{
    finding.message.clear();
    appendUtf8(finding.message, message.data(), message.size());
}

namespace {

// The first string of each entry is the identifier that findings carry in their rule field. check
// writes the same literals, so a renamed rule has to change in both places.
const ModelRuleInfo kModelRules[] = {
    {"variable-undeclared",
     "Every ci names a variable declared in the component that holds the math (before or after it); variables of "
     "other components are not visible, not even connected ones.",
     "<component name=\"c\"><math ...><apply><eq/><ci>x</ci><ci>y</ci></apply></math></component> (no variable y)",
     Severity::Error, "CellML 1.0/1.1 section 4.4.2.1; CellML 2.0 section 2.12.3"},
    {"units-undefined",
     "A cn's or a variable's units are built in for the version, or a units element of the model, of the component "
     "(1.x) or named "
     "by an import (1.1, 2.0).",
     "<cn cellml:units=\"millivolt\">1</cn> (no units millivolt)", Severity::Error,
     "CellML 1.0/1.1 section 4.4.3.2; CellML 2.0 section 2.12.4"},
    {"math-misplaced",
     "A math element is a child of a component (all versions), a role (1.x) or a test_value or reset_value (2.0); "
     "one inside metadata or an extension element is not checked.",
     "<model ...><math .../></model>", Severity::Error,
     "CellML 1.0/1.1 section 4.4.1; CellML 2.0 sections 2.10 and 2.12"},
    {"not-cellml-model",
     "Under --profile cellml, the document's root is a model element in a CellML 1.0, 1.1 or 2.0 namespace.",
     "tarnwick-lint --profile cellml equation.mml", Severity::Error,
     "CellML 1.0/1.1 section 2.4.1; CellML 2.0 section 1.2"},
    {"units-inconsistent",
     "The operands of plus, minus, min, max, rem and the relations, the values of a piecewise and the two sides of "
     "a statement have one dimension, and the argument of exp, ln, log, the trigonometric operators and "
     "factorial, an exponent and a degree are dimensionless. Reported once, where the units first disagree.",
     "<apply><plus/><ci>V</ci><cn cellml:units=\"ampere\">1</cn></apply> (V in millivolt)", Severity::Warning,
     "CellML 1.0/1.1 sections 5.2.7 and 5.5.2, appendix C.3.3; CellML 2.0 section 3.8 (informative)"},
    {"units-scale",
     "Units that must agree have one scale and offset too: the equation holds only after a conversion that "
     "CellML never makes. A dimensionless literal equal to the missing factor is named as a hand-made conversion.",
     "<apply><eq/><ci>V</ci><cn cellml:units=\"millivolt\">1000</cn></apply> (V in volt)", Severity::Warning,
     "CellML 1.0/1.1 sections 5.2.6 and 5.2.7; CellML 2.0 section 3.8 (informative)"},
    {"units-definition",
     "A units definition can be used: its unit elements name known units without a cycle, prefixes are integers or "
     "the version's prefix names, exponents, multipliers and offsets are real numbers, an offset stands only in a "
     "single unit element, its name is neither built in nor defined twice, and an empty 1.x units is declared "
     "base_units=\"yes\".",
     "<units name=\"decametre\"><unit prefix=\"deca\" units=\"metre\"/></units> (CellML 1.x)", Severity::Error,
     "CellML 1.0/1.1 sections 5.2, 5.4.1 and 5.4.2 (1.1: 5.4.3); CellML 2.0 sections 2.5, 2.6 and 3.3"},
    {"connection-units",
     "The two variables of a map_variables have the same dimension: an error in CellML 2.0, a warning in 1.x.",
     "<map_variables variable_1=\"V\" variable_2=\"I\"/> (V in volt, I in ampere)", Severity::Error,
     "CellML 1.0/1.1 section 5.1; CellML 2.0 section 3.10.9"},
    {"connection-scale",
     "The two variables of a map_variables have the same scale and offset; when they differ the simulation software "
     "must convert between them, which is worth knowing.",
     "<map_variables variable_1=\"V\" variable_2=\"V\"/> (volt and millivolt)", Severity::Info,
     "CellML 1.0/1.1 sections 3.5.1 and 5.2.6; CellML 2.0 section 3.10.10"},
};

} // namespace

// Gives no version for a model element in a namespace other than the three, as well as for an
// element with another name.
std::optional<CellmlVersion> cellmlVersionOf(const XMLCh* uri, const XMLCh* localName)
{
    if (!XMLString::equals(localName, u"model"))
        return std::nullopt;
    for (const CellmlVersion version : {CellmlVersion::V10, CellmlVersion::V11, CellmlVersion::V20}) {
        if (XMLString::equals(uri, cellmlNamespace(version)))
            return version;
    }
    return std::nullopt;
}

const char* cellmlProfileName(CellmlVersion version)
{
    return version == CellmlVersion::V10 ? "cellml1.0" : version == CellmlVersion::V11 ? "cellml1.1" : "cellml2.0";
}

// The vector is copied from the table on the first call and then shared, so the returned reference
// stays valid between calls.
const std::vector<ModelRuleInfo>& cellmlModelRules()
{
    static const std::vector<ModelRuleInfo> rules(std::begin(kModelRules), std::end(kModelRules));
    return rules;
}

// Prepares for a new document, and must run before its first startElement because kindOf and the
// units rules depend on the version. The frame and component slots keep their storage; fDepth and
// fOpenComponents say how many of them are in use.
void CellmlScope::begin(CellmlVersion version)
{
    fVersion = version;
    fDepth = 0;
    // The cached pointer belongs to the previous parse. Kept, it could match an unrelated string
    // that happens to lie at the same address.
    fCellmlUri = nullptr;
    fOpenComponents = 0;
    fModelUnits.clear();
    fModelPending.clear();
    fVariableUnitsText.clear();
    fModelUnitsFound.clear();
    // 1.0 and 1.1 share one dialect of the units catalogue; only 2.0 has its own.
    fCatalog.reset(version == CellmlVersion::V20 ? units::Dialect::Cellml2 : units::Dialect::Cellml1);
    fDefinitionPlaces.clear();
    fPlaces.clear();
    fPlacePaths.clear();
    fOpenUnits.reset();
    fConnectable.clear();
    fSorted = true;
    fConnectableUnits.clear();
    fConnectableIndex.clear();
}

// An attribute with a namespace is passed over, so cellml:units does not answer a request for
// units. The result points into the attributes and is null when there is no such attribute,
// whereas an attribute with an empty value gives an empty string.
const XMLCh* unqualifiedAttribute(const xercesc::Attributes& attributes, std::u16string_view name)
{
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const XMLCh* const uri = attributes.getURI(i);
        if ((uri == nullptr || *uri == 0) && name == attributes.getLocalName(i))
            return attributes.getValue(i);
    }
    return nullptr;
}

CellmlScope::Kind CellmlScope::kindOf(const XMLCh* uri, const XMLCh* localName)
{
    // The parser hands the same pointer for the same namespace throughout a document.
    if (uri != fCellmlUri) {
        // Only a matching URI is cached. Foreign ones are compared by their text each time, and
        // elements of the model's own namespace then need just the pointer test.
        if (!XMLString::equals(uri, cellmlNamespace(fVersion)))
            return Kind::Foreign;
        fCellmlUri = uri;
    }
    struct Named {
        std::u16string_view name; // with its length, as every element outside math is compared with each
        Kind kind;
        bool in1x, in20;
    };
    // The two flags tell in which versions the name has its special meaning. A role in a 2.0 model
    // or a reset in a 1.x model falls through to Other, so math directly inside it counts as
    // misplaced.
    static constexpr Named kNamed[] = {
        {u"model", Kind::Model, true, true},
        {u"component", Kind::Component, true, true},
        {u"import", Kind::Import, true, true},
        {u"role", Kind::Role, true, false},
        {u"reset", Kind::Reset, false, true},
        {u"test_value", Kind::TestValue, false, true},
        {u"reset_value", Kind::ResetValue, false, true},
        {u"units", Kind::Units, true, true},
        {u"connection", Kind::Connection, true, true},
    };
    const std::u16string_view name(localName);
    const bool is20 = fVersion == CellmlVersion::V20;
    for (const Named& named : kNamed) {
        if (name == named.name && (is20 ? named.in20 : named.in1x))
            return named.kind;
    }
    return Kind::Other;
}

// The innermost open component, or null when none is open.
CellmlScope::Component* CellmlScope::component()
{
    return fOpenComponents == 0 ? nullptr : &fComponents[fOpenComponents - 1];
}

// Pushes a frame for each element, foreign ones included, so that each endElement pops exactly the
// frame of its own element. What an element declares is recorded only after that.
void CellmlScope::startElement(const XMLCh* uri, const XMLCh* localName, const xercesc::Attributes& attributes,
                               const LocateHere& here)
{
    const bool root = fDepth == 0;
    const Kind parent = root ? Kind::Other : fFrames[fDepth - 1].kind;
    // The foreign element itself is not marked outside, but its children are, and they pass the
    // mark on. A component inside an RDF block therefore opens no component and declares nothing.
    const bool outside = !root && (fFrames[fDepth - 1].outside || parent == Kind::Foreign);
    const Kind kind = outside ? Kind::Foreign : kindOf(uri, localName);
    // Frames are reused as the depth rises and falls, which keeps the storage of their names; the
    // vector grows only when the document goes deeper than before.
    if (fDepth == fFrames.size())
        fFrames.emplace_back();
    Frame& frame = fFrames[fDepth++];
    frame.kind = kind;
    frame.outside = outside;
    frame.name.assign(localName);
    // The root needs only its frame: nothing is declared by it, and it has no parent to judge it
    // by.
    if (outside || kind == Kind::Foreign || root)
        return;
    // Only the elements that declare a name are asked for it.
    const auto name = [&attributes] { return unqualifiedAttribute(attributes, u"name"); };
    // An element without a name attribute adds nothing to the counts.
    const auto declare = [&name](NameCounts& names) {
        if (const XMLCh* const given = name())
            names.add(given);
    };
    if (kind == Kind::Component) {
        // Slots of closed components are reused, so the fields a new component must not inherit
        // are reset below, and the other collections are emptied when a component closes.
        if (fOpenComponents == fComponents.size())
            fComponents.emplace_back();
        Component& opened = fComponents[fOpenComponents++];
        const XMLCh* const given = name();
        // A missing name becomes an empty one, which messages then show as empty quotes.
        opened.name = given != nullptr ? given : u"";
        // A component starts out with the model's units scope.
        opened.scope = units::Catalog::kModel;
        opened.variableUnits.clear();
        opened.cnUnits.clear();
        opened.knownUnits.clear();
        return;
    }
    if (kind == Kind::Units) {
        // Units count for the whole model when they stand in the model or, from 1.1 on, in an
        // import. Units in a component count for that component alone, and only in 1.x.
        if (parent == Kind::Model || (parent == Kind::Import && fVersion != CellmlVersion::V10))
            declare(fModelUnits);
        else if (parent == Kind::Component && fVersion != CellmlVersion::V20)
            declare(fComponents[fOpenComponents - 1].units);
        // Called for units in other places too, with the parent's kind, even when no name was
        // declared above.
        unitsElement(parent, attributes, here);
        return;
    }
    if (kind == Kind::Reset) {
        const XMLCh* const variable = unqualifiedAttribute(attributes, u"variable");
        const XMLCh* const tested = unqualifiedAttribute(attributes, u"test_variable");
        // Both names are overwritten at each reset, so an absent attribute leaves an empty name
        // and not the one of the reset before.
        fResetVariable = variable != nullptr ? variable : u"";
        fResetTestVariable = tested != nullptr ? tested : u"";
        return;
    }
    if (kind == Kind::Connection) {
        // The two sides are emptied first, so that a connection does not inherit the components of
        // the previous one.
        fConnected[0].clear();
        fConnected[1].clear();
        // Findings made at a start tag have no output list to go to yet; they wait in fPendingOut
        // until the next end tag.
        connectionElement(localName, attributes, here, fPendingOut);
        return;
    }
    if (kind != Kind::Other)
        return;
    const std::u16string_view element(localName);
    // A variable element elsewhere, or a unit outside a units element, is ignored here.
    if (element == u"variable" && parent == Kind::Component) {
        variableElement(attributes, here); // declares it too
    } else if (element == u"unit" && parent == Kind::Units) {
        unitElement(attributes, here);
    } else if (parent == Kind::Connection) {
        // Children of a connection go to the same function as the connection itself, which tells
        // them apart by name.
        connectionElement(localName, attributes, here, fPendingOut);
    }
}

// Settles the names that could not be resolved when they were read, since a declaration may follow
// its use. Findings therefore come out in the order they are settled, not in document order.
void CellmlScope::endElement(std::vector<Finding>& out)
{
    if (fDepth == 0)
        return;
    // The slot is only marked free, not removed, so the reference remains usable for the rest of
    // the method.
    const Frame& frame = fFrames[--fDepth];
    // Done before the early return below, so that findings held since a start tag are passed on
    // even if the closing element is a foreign one.
    for (Finding& finding : fPendingOut)
        out.push_back(std::move(finding));
    fPendingOut.clear();
    if (frame.outside)
        return;
    if (frame.kind == Kind::Units) {
        closeUnits(out);
    } else if (frame.kind == Kind::Component && fOpenComponents > 0) {
        Component& closed = fComponents[--fOpenComponents];
        // Must come before the collections are cleared below, while the component's declarations
        // are still there.
        keepConnectable(closed);
        // A ci read before its variable element is dropped here without a finding, because the
        // variable has been declared by now. One still unknown is reported at once, since no later
        // element can declare it. Units still unknown move to the model's list, as a units element
        // may yet follow.
        for (Pending& pending : closed.pending) {
            if (!pending.units && !closed.variables.has(pending.name))
                out.push_back(std::move(pending.finding));
            else if (pending.units && !closed.units.has(pending.name))
                fModelPending.push_back(std::move(pending));
        }
        // Leaves the slot empty for the next component that takes it.
        closed.pending.clear();
        closed.variables.clear();
        closed.units.clear();
    } else if (frame.kind == Kind::Model && fDepth == 0) {
        // Only the model's own names are looked up: built-in units were ruled out when the
        // reference was read, and those of the component when it closed.
        for (Pending& pending : fModelPending) {
            if (!fModelUnits.has(pending.name))
                out.push_back(std::move(pending.finding));
        }
        fModelPending.clear();
        std::vector<units::Catalog::Problem> problems;
        // The catalogue is settled only here, because a units definition may refer to one that
        // comes later in the document.
        fCatalog.settle(problems);
        definitionProblems(problems, out);
    }
}

// Looks at the innermost open element, which is the parent of the math being checked. The math is
// skipped when that parent is foreign or lies within a foreign element.
bool CellmlScope::mathChecked() const
{
    return fDepth > 0 && !fFrames[fDepth - 1].outside && fFrames[fDepth - 1].kind != Kind::Foreign;
}

// Sees just the model declarations read so far, so a false answer is final only at the end of the
// model.
bool CellmlScope::modelUnitsKnown(std::u16string_view name) const
{
    return fModelUnits.has(name) || builtIn(name, fVersion);
}

// A true answer holds from then on, as declarations are only added while the component is open. A
// false one may be overturned by a later units element.
bool CellmlScope::unitsKnown(std::u16string_view name, const Component* component) const
{
    return modelUnitsKnown(name) || (component != nullptr && component->units.has(name));
}

// The places named follow the version: 1.0 mentions the model and the component, 1.1 also the
// imports, and 2.0 the model and the imports without the component.
std::u16string CellmlScope::undefinedUnits(std::u16string_view name, const std::u16string& componentName) const
{
    std::u16string message = quotedShown(u"Units \"", name, u"\" are not built in, nor defined in the model");
    if (fVersion != CellmlVersion::V20)
        message += quotedShown(u" or in component \"", componentName, u"\"");
    if (fVersion != CellmlVersion::V10)
        message += u", nor imported";
    return message;
}

// Runs on a finished math tree while its parent is still the innermost frame. Placement is judged
// first, then the operators and names, and last the units; misplaced math gets the one finding and
// no further checks.
void CellmlScope::check(const MathNode& math, const Locate& locate, std::vector<Finding>& out)
{
    if (!mathChecked())
        return;
    const Frame& parent = fFrames[fDepth - 1];
    const bool is20 = fVersion == CellmlVersion::V20;
    // Only the direct parent counts. Math in a role is accepted in 1.x, and math in a test_value
    // or reset_value only in 2.0.
    const bool placed = parent.kind == Kind::Component || (!is20 && parent.kind == Kind::Role) ||
                        (is20 && (parent.kind == Kind::TestValue || parent.kind == Kind::ResetValue));
    if (!placed) {
        Finding finding = locate(math, math, "math-misplaced");
        // The finding concerns the math element as a whole, so the position of an equation is
        // blanked.
        finding.equation = Position{};
        finding.rule = "math-misplaced";
        setMessage(finding, quotedShown(u"Element \"math\" cannot be a child of \"", parent.name, u"\" in CellML ") +
                                cellmlVersionText(fVersion));
        out.push_back(std::move(finding));
        return;
    }
    // The holder is null when the math has an accepted parent but no component around it, such as
    // a 1.x role outside a component. The lambdas below all allow for that.
    Component* holder = component();
    // Gives the reference below something lasting to bind to when there is no component.
    static const std::u16string none;
    const std::u16string& componentName = holder != nullptr ? holder->name : none;
    // Most cn elements of a component name the same few units: those found known are kept, to spare the look-ups.
    const auto knownUnits = [&](std::u16string_view units) {
        if (holder == nullptr)
            return unitsKnown(units, holder);
        for (const std::u16string& known : holder->knownUnits) {
            if (sameName(known, units))
                return true;
        }
        // An unknown name is not remembered, because it may be defined before its next use.
        if (!unitsKnown(units, holder))
            return false;
        // Once the list is full, further names are simply looked up each time; the answer is the
        // same, and the scan above stays short.
        if (holder->knownUnits.size() < Component::kKnownUnits)
            holder->knownUnits.emplace_back(units);
        return true;
    };
    // These violations depend on no declaration that could still follow, so they go out
    // immediately.
    const auto report = [&](const ProfileFinding& violation) {
        Finding finding = locate(*violation.node, *violation.statement, violation.rule);
        finding.rule = violation.rule;
        finding.severity = violation.warning ? Severity::Warning : Severity::Error;
        setMessage(finding, violation.message);
        out.push_back(std::move(finding));
    };
    const auto reference = [&](const ProfileReference& name) {
        if (name.units) {
            if (knownUnits(name.name))
                return;
        } else {
            // The hash is computed once, kept with its node for this math, and used for the
            // look-up as well. It is recorded before the variable is known to exist, so undeclared
            // names have an entry too.
            const std::size_t hash = hashName(name.name.data(), name.name.size());
            fCiHashes.push_back(CiHash{name.node, hash});
            if (holder != nullptr && holder->variables.has(name.name, hash))
                return;
        }
        // The finding is located now, while the tree is at hand, and the entry takes its own copy
        // of the name, so that settling it later needs no node.
        Pending pending{locate(*name.node, *name.statement, name.units ? "units-undefined" : "variable-undeclared"),
                        std::u16string(name.name), name.units};
        if (name.units) {
            pending.finding.rule = "units-undefined";
            setMessage(pending.finding, undefinedUnits(name.name, componentName));
        } else {
            pending.finding.rule = "variable-undeclared";
            setMessage(pending.finding, quotedShown(u"Variable \"", name.name, u"\" is not declared in component \"") +
                                            quotedShown(u"", componentName, u"\""));
        }
        // Without a component, units can still turn up in the model and wait for its end. A
        // variable has nowhere left to be declared, so it is reported at once.
        if (holder == nullptr && name.units)
            fModelPending.push_back(std::move(pending));
        else if (holder == nullptr)
            out.push_back(std::move(pending.finding));
        else
            holder->pending.push_back(std::move(pending));
    };
    // The entries point to nodes of the previous math and must go before the references of this
    // one are gathered by the call below.
    fCiHashes.clear();
    checkCellmlMath(math, fVersion, report, reference, &fProfileNames);
    // Comes after checkCellmlMath, whose callbacks have by then filled fCiHashes for this tree.
    checkUnits(math, locate, out);
}

} // namespace tarnwick::lint
