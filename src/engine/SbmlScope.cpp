// Names are resolved where SBML resolves them: a ci among the model's species, compartments, parameters,
// reactions and (Level 3) species references, with a kinetic law's local parameters before them; a call among
// the function definitions; a cn's units among the unit definitions and the base units.
#include "SbmlScope.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <xercesc/util/XMLString.hpp>

#include "ShownName.hpp"
#include "TreeBuilder.hpp"

namespace tarnwick::lint {

namespace {

using xercesc::XMLString;

constexpr const char16_t* kBaseUnits[] = {
    u"ampere",    u"avogadro", u"becquerel", u"candela", u"coulomb", u"dimensionless", u"farad",
    u"gram",      u"gray",     u"henry",     u"hertz",   u"item",    u"joule",         u"katal",
    u"kelvin",    u"kilogram", u"litre",     u"lumen",   u"lux",     u"metre",         u"mole",
    u"newton",    u"ohm",      u"pascal",    u"radian",  u"second",  u"siemens",       u"sievert",
    u"steradian", u"tesla",    u"volt",      u"watt",    u"weber"};

bool baseUnit(std::u16string_view name)
{
    static const std::unordered_set<std::u16string_view> units(std::begin(kBaseUnits), std::end(kBaseUnits));
    return units.count(name) != 0;
}

const ProfileRuleInfo kModelRules[] = {
    {"function-undefined",
     "A call (a ci first in an apply) names a function definition of the model; up to L2V3 a function's body calls "
     "only those defined before it.",
     "<apply><ci>f</ci><ci>x</ci></apply> (no function definition f)", false,
     "SBML rules 10214 and 20302; section 4.3"},
    {"function-arity", "A call passes as many operands as the function definition's lambda has bvars.",
     "<apply><ci>f</ci><ci>x</ci><ci>y</ci></apply> (f has one bvar)", false, "SBML rule 10219; section 4.3"},
    {"function-recursive", "A function definition calls neither itself nor (L2V5, Level 3) one that calls it back.",
     "<functionDefinition id=\"f\"> ... <apply><ci>f</ci><ci>x</ci></apply> ...", false,
     "SBML rule 20303; section 4.3"},
    {"units-undefined", "A cn's sbml:units names a unit definition of the model or an SBML base unit.",
     "<cn sbml:units=\"mV\">1</cn> (no unit definition mV)", false, "SBML rule 10221 (Level 3); section 4.4.2"},
    {"math-misplaced",
     "A math element is a child of a function definition, kinetic law, rule, initial assignment, constraint, event "
     "trigger, delay or priority, event assignment or (Level 2) stoichiometryMath, as the version has them; one in "
     "notes, an annotation, a constraint's message or a package element is not checked.",
     "<species id=\"s\"><math .../></species>", false, "SBML rule 10201 and the document's schema"},
    {"not-sbml-model",
     "Under --profile sbml, the document's root is an sbml element in a Level 2 or 3 namespace, or a bare math "
     "element (then judged as an L3V2 formula without its model).",
     "tarnwick-lint --profile sbml model.cellml", false, "SBML section 4.1"},
};

void setMessage(Finding& finding, const std::u16string& message, SbmlVersion version, const char16_t* number)
{
    finding.message.clear();
    const std::u16string text = message + u" (SBML " + sbmlVersionText(version) + u", " + number + u")";
    appendUtf8(finding.message, text.data(), text.size());
}

std::u16string counted(unsigned count)
{
    const std::string text = std::to_string(count);
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::optional<SbmlVersion> sbmlVersionOf(const XMLCh* uri, const XMLCh* localName)
{
    if (!XMLString::equals(localName, u"sbml"))
        return std::nullopt;
    for (int v = 0; v <= static_cast<int>(SbmlVersion::L3V2); ++v) {
        const auto version = static_cast<SbmlVersion>(v);
        if (XMLString::equals(uri, sbmlNamespace(version)))
            return version;
    }
    return std::nullopt;
}

const char* sbmlProfileName(SbmlVersion version)
{
    static const char* const kNames[] = {"sbml2.1", "sbml2.2", "sbml2.3", "sbml2.4", "sbml2.5", "sbml3.1", "sbml3.2"};
    return kNames[static_cast<std::size_t>(version)];
}

const std::vector<ProfileRuleInfo>& sbmlModelRules()
{
    static const std::vector<ProfileRuleInfo> rules(std::begin(kModelRules), std::end(kModelRules));
    return rules;
}

void SbmlScope::begin(SbmlVersion version, bool bare)
{
    fVersion = version;
    fBare = bare;
    fPackages = false;
    fDepth = 0;
    fSbmlUri = nullptr;
    std::fill(std::begin(fSeen), std::end(fSeen), SeenKind{});
    resetModel();
}

void SbmlScope::resetModel()
{
    fFunction = -1;
    fInLaw = false;
    fValues.clear();
    fUnits.clear();
    fLocals.clear();
    fHolding = false;
    fFunctions.clear();
    fFunctionIndex.clear();
    fCalls.clear();
    fLawPending.clear();
    fLawNames.clear();
    fLawNameText.clear();
    fModelPending.clear();
}

SbmlScope::Kind SbmlScope::kindOf(const XMLCh* uri, const XMLCh* localName) const
{
    SeenKind& seen = fSeen[(reinterpret_cast<std::uintptr_t>(localName) >> 4U) & 63U];
    if (seen.name == localName && seen.uri == uri)
        return seen.kind;
    const Kind kind = lookUpKind(uri, localName);
    seen = SeenKind{localName, uri, kind};
    return kind;
}

SbmlScope::Kind SbmlScope::lookUpKind(const XMLCh* uri, const XMLCh* localName) const
{
    if (uri != fSbmlUri && !XMLString::equals(uri, sbmlNamespace(fVersion)))
        return Kind::Outside;
    struct Named {
        const char16_t* name;
        Kind kind;
        SbmlVersion since, until;
    };
    static constexpr Named kNamed[] = {
        {u"sbml", Kind::Root, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"model", Kind::Model, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"functionDefinition", Kind::FunctionDefinition, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"kineticLaw", Kind::KineticLaw, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"stoichiometryMath", Kind::StoichiometryMath, SbmlVersion::L2V1, SbmlVersion::L2V5},
        {u"initialAssignment", Kind::InitialAssignment, SbmlVersion::L2V2, SbmlVersion::L3V2},
        {u"assignmentRule", Kind::Rule, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"rateRule", Kind::Rule, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"algebraicRule", Kind::Rule, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"constraint", Kind::Constraint, SbmlVersion::L2V2, SbmlVersion::L3V2},
        {u"trigger", Kind::Trigger, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"delay", Kind::Delay, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"priority", Kind::Priority, SbmlVersion::L3V1, SbmlVersion::L3V2},
        {u"eventAssignment", Kind::EventAssignment, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"listOfParameters", Kind::ListOfParameters, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"listOfLocalParameters", Kind::ListOfParameters, SbmlVersion::L3V1, SbmlVersion::L3V2},
        {u"compartment", Kind::Compartment, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"species", Kind::Species, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"parameter", Kind::Parameter, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"localParameter", Kind::LocalParameter, SbmlVersion::L3V1, SbmlVersion::L3V2},
        {u"reaction", Kind::Reaction, SbmlVersion::L2V1, SbmlVersion::L3V2},
        // Its id is a value only from Level 3 on.
        {u"speciesReference", Kind::SpeciesReference, SbmlVersion::L3V1, SbmlVersion::L3V2},
        {u"unitDefinition", Kind::UnitDefinition, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"notes", Kind::Outside, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"annotation", Kind::Outside, SbmlVersion::L2V1, SbmlVersion::L3V2},
        {u"message", Kind::Outside, SbmlVersion::L2V2, SbmlVersion::L3V2},
    };
    // Every element of the model passes here: one look-up, not a comparison per name.
    static const std::unordered_map<std::u16string_view, const Named*> byName = [] {
        std::unordered_map<std::u16string_view, const Named*> map;
        for (const Named& named : kNamed)
            map.emplace(named.name, &named);
        return map;
    }();
    const auto found = byName.find(localName);
    if (found == byName.end())
        return Kind::Other;
    const Named& named = *found->second;
    return fVersion >= named.since && fVersion <= named.until ? named.kind : Kind::Other;
}

void SbmlScope::startElement(const XMLCh* uri, const XMLCh* localName, const xercesc::Attributes& attributes)
{
    const bool root = fDepth == 0;
    const Kind parent = root ? Kind::Other : fFrames[fDepth - 1].kind;
    if (root)
        fSbmlUri = uri;
    const Kind kind = parent == Kind::Outside ? Kind::Outside : kindOf(uri, localName);
    if (fDepth == fFrames.size())
        fFrames.emplace_back();
    Frame& frame = fFrames[fDepth++];
    frame.kind = kind;
    frame.name.assign(localName);
    if (root) {
        // A package the model requires may add mathematics that core does not know.
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
            const XMLCh* const at = attributes.getURI(i);
            if (at != nullptr && *at != 0 && !XMLString::equals(at, uri) &&
                XMLString::equals(attributes.getLocalName(i), u"required") &&
                XMLString::equals(attributes.getValue(i), u"true"))
                fPackages = fVersion >= SbmlVersion::L3V1;
        }
        return;
    }
    if (kind == Kind::Outside)
        return;
    if (kind == Kind::Model) {
        resetModel();
        return;
    }
    if (kind == Kind::KineticLaw) {
        fInLaw = true;
        fLocals.clear();
        return;
    }
    declare(kind, parent, attributes);
}

void SbmlScope::declare(Kind kind, Kind parent, const xercesc::Attributes& attributes)
{
    NameCounts* names = nullptr;
    switch (kind) {
    case Kind::UnitDefinition:
        names = &fUnits;
        break;
    case Kind::LocalParameter:
        names = fInLaw ? &fLocals : nullptr;
        break;
    case Kind::Parameter:
        names = parent == Kind::ListOfParameters && fInLaw ? &fLocals : &fValues;
        break;
    case Kind::Compartment:
    case Kind::Species:
    case Kind::Reaction:
    case Kind::SpeciesReference:
        names = &fValues;
        break;
    case Kind::FunctionDefinition:
        break;
    default:
        return;
    }
    // By index: the look-up by namespace and name costs more than the few attributes there are.
    const XMLCh* id = nullptr;
    for (XMLSize_t i = 0; i < attributes.getLength() && id == nullptr; ++i) {
        const XMLCh* const uri = attributes.getURI(i);
        if ((uri == nullptr || *uri == 0) && XMLString::equals(attributes.getLocalName(i), u"id"))
            id = attributes.getValue(i);
    }
    if (id == nullptr)
        return;
    const std::u16string_view name(id);
    if (names != nullptr) {
        names->add(name);
        return;
    }
    fFunctionIndex.emplace(std::u16string(name), fFunctions.size());
    fFunctions.push_back(Function{std::u16string(name), -1});
    fCalls.emplace_back();
    fFunction = static_cast<int>(fFunctions.size()) - 1;
}

void SbmlScope::endElement(std::vector<Finding>& out)
{
    if (fDepth == 0)
        return;
    const Frame& frame = fFrames[--fDepth];
    if (frame.kind == Kind::KineticLaw) {
        fInLaw = false;
        placeLawNames([this](std::u16string_view name) { return fLocals.has(name); });
        for (Pending& pending : fLawPending) {
            if (!fLocals.has(pending.name))
                fModelPending.push_back(std::move(pending));
        }
        fLawPending.clear();
    } else if (frame.kind == Kind::FunctionDefinition) {
        fFunction = -1;
    } else if (frame.kind == Kind::Model || (frame.kind == Kind::Root && fDepth == 0)) {
        settleModel(out);
    }
}

bool SbmlScope::recursive(std::size_t from) const
{
    // Whether `from` reaches itself through the calls of the bodies: a few definitions, a few calls each.
    std::vector<bool> seen(fFunctions.size(), false);
    std::vector<std::size_t> stack{from};
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        for (const std::u16string& callee : fCalls[at]) {
            const auto found = fFunctionIndex.find(callee);
            if (found == fFunctionIndex.end())
                continue;
            if (found->second == from)
                return true;
            if (!seen[found->second]) {
                seen[found->second] = true;
                stack.push_back(found->second);
            }
        }
    }
    return false;
}

void SbmlScope::settle(Pending& pending, std::vector<Finding>& out)
{
    Finding& finding = pending.finding;
    const auto fail = [&](const char* rule, const std::u16string& message, const char16_t* number) {
        finding.rule = rule;
        setMessage(finding, message, fVersion, number);
        out.push_back(std::move(finding));
    };
    switch (pending.kind) {
    case SbmlReference::Value:
        if (fValues.has(pending.name))
            return;
        if (fFunctionIndex.count(pending.name) != 0)
            fail("variable-undeclared",
                 quotedShown(u"\"", pending.name, u"\" names a function definition, which has no value outside a call"),
                 u"10215");
        else
            fail("variable-undeclared",
                 quotedShown(u"Variable \"", pending.name,
                             fVersion >= SbmlVersion::L3V1
                                 ? u"\" is no species, compartment, parameter, reaction or species reference of the "
                                   u"model, nor a local parameter of the kinetic law"
                                 : u"\" is no species, compartment, parameter or reaction of the model, nor a local "
                                   u"parameter of the kinetic law"),
                 u"10215");
        return;
    case SbmlReference::Units:
        if (!fUnits.has(pending.name) && !baseUnit(pending.name))
            fail("units-undefined",
                 quotedShown(u"Units \"", pending.name, u"\" are no unit definition of the model nor a base unit"),
                 u"10221");
        return;
    case SbmlReference::Call: {
        const auto found = fFunctionIndex.find(pending.name);
        if (found == fFunctionIndex.end()) {
            fail("function-undefined",
                 quotedShown(u"Function \"", pending.name, u"\" is no function definition of the model"), u"10214");
            return;
        }
        const std::size_t index = found->second;
        if (pending.caller >= 0) {
            const auto caller = static_cast<std::size_t>(pending.caller);
            if (index == caller) {
                fail("function-recursive",
                     quotedShown(u"Function \"", pending.name, u"\" calls itself in its own body"), u"20303");
                return;
            }
            if (index > caller && fVersion <= SbmlVersion::L2V3) {
                fail("function-undefined",
                     quotedShown(u"Function \"", pending.name,
                                 u"\" is defined after the function definition that calls it"),
                     u"20302");
                return;
            }
            if (fVersion >= SbmlVersion::L2V5 && recursive(caller)) {
                fail("function-recursive",
                     quotedShown(u"Function \"", pending.name, u"\" calls back the function definition that calls it"),
                     u"20303");
                return;
            }
        }
        const int arity = fFunctions[index].arity;
        if (arity >= 0 && static_cast<unsigned>(arity) != pending.count)
            fail("function-arity",
                 quotedShown(u"Function \"", pending.name, u"\" takes ") + counted(static_cast<unsigned>(arity)) +
                     u" arguments, not " + counted(pending.count),
                 u"10219");
        return;
    }
    case SbmlReference::Lambda:
        return;
    }
}

template <typename Keep>
void SbmlScope::placeLawNames(Keep keep)
{
    for (const LawName& held : fLawNames) {
        const std::u16string_view name(fLawNameText.data() + held.offset, held.length);
        if (!keep(name))
            fLawPending.push_back(
                Pending{fLocate(*held.node, *held.statement), std::u16string(name), SbmlReference::Value, 0, -1});
    }
    fLawNames.clear();
    fLawNameText.clear();
    fHolding = false;
}

void SbmlScope::flush()
{
    placeLawNames([](std::u16string_view) { return false; });
}

bool SbmlScope::settledNow(const SbmlReference& name, int caller, std::vector<Finding>& out)
{
    if (name.kind == SbmlReference::Units)
        return fUnits.has(name.name) || baseUnit(name.name);
    if (name.kind != SbmlReference::Call || caller >= 0)
        return false;
    const auto found = fFunctionIndex.find(std::u16string(name.name));
    if (found == fFunctionIndex.end() || fFunctions[found->second].arity < 0)
        return false;
    if (static_cast<unsigned>(fFunctions[found->second].arity) == name.count)
        return true;
    Pending pending{fLocate(*name.node, *name.statement), std::u16string(name.name), name.kind, name.count, -1};
    settle(pending, out);
    return true;
}

void SbmlScope::settleModel(std::vector<Finding>& out)
{
    flush();
    for (Pending& pending : fLawPending)
        fModelPending.push_back(std::move(pending));
    fLawPending.clear();
    for (Pending& pending : fModelPending)
        settle(pending, out);
    fModelPending.clear();
}

void SbmlScope::check(const MathNode& math, std::vector<Finding>& out)
{
    SbmlContext context;
    context.version = fVersion;
    context.packages = fPackages;
    if (!fBare) {
        const Kind parent = fDepth == 0 ? Kind::Outside : fFrames[fDepth - 1].kind;
        if (fDepth > 0)
            context.holder = fFrames[fDepth - 1].name;
        switch (parent) {
        case Kind::Outside:
            return;
        case Kind::FunctionDefinition:
            context.role = SbmlMathRole::Function;
            break;
        case Kind::Constraint:
        case Kind::Trigger:
            context.role = SbmlMathRole::Boolean;
            break;
        case Kind::KineticLaw:
        case Kind::StoichiometryMath:
        case Kind::InitialAssignment:
        case Kind::Rule:
        case Kind::Delay:
        case Kind::Priority:
        case Kind::EventAssignment:
            context.role = SbmlMathRole::Number;
            break;
        default: {
            Finding finding = fLocate(math, math);
            finding.equation = Position{};
            finding.rule = "math-misplaced";
            setMessage(finding,
                       quotedShown(u"Element \"math\" cannot be a child of \"", fFrames[fDepth - 1].name, u"\""),
                       fVersion, u"10201");
            out.push_back(std::move(finding));
            return;
        }
        }
    }
    // The walk's sinks capture only the scope, so that making them allocates nothing.
    fCheck = Check{!fBare && fFrames[fDepth - 1].kind == Kind::KineticLaw,
                   !fBare && context.role == SbmlMathRole::Function ? fFunction : -1, &out};
    const auto report = [this](const ProfileFinding& violation) {
        Finding finding = fLocate(*violation.node, *violation.statement);
        finding.rule = violation.rule;
        finding.severity = violation.warning ? Severity::Warning : Severity::Error;
        finding.message.clear();
        appendUtf8(finding.message, violation.message.data(), violation.message.size());
        fCheck.out->push_back(std::move(finding));
    };
    const auto reference = [this](const SbmlReference& name) {
        const bool inLaw = fCheck.inLaw;
        const int caller = fCheck.caller;
        // A formula without its model names nothing that could be looked up.
        if (fBare)
            return;
        if (name.kind == SbmlReference::Lambda) {
            if (caller >= 0)
                fFunctions[static_cast<std::size_t>(caller)].arity = static_cast<int>(name.count);
            return;
        }
        if (name.kind == SbmlReference::Call && caller >= 0)
            fCalls[static_cast<std::size_t>(caller)].emplace_back(name.name);
        const int from = name.inFunction ? caller : -1;
        if (name.kind == SbmlReference::Value && (fValues.has(name.name) || (inLaw && fLocals.has(name.name))))
            return;
        if (settledNow(name, from, *fCheck.out))
            return;
        if (inLaw && name.kind == SbmlReference::Value) {
            // Level 2 declares a law's local parameters after its math: placed only if they do not name it.
            fLawNames.push_back(LawName{fLawNameText.size(), name.name.size(), name.node, name.statement});
            fLawNameText.append(name.name);
            fHolding = true;
            return;
        }
        fModelPending.push_back(
            Pending{fLocate(*name.node, *name.statement), std::u16string(name.name), name.kind, name.count, from});
    };
    checkSbmlMath(math, context, report, reference);
}

} // namespace tarnwick::lint
