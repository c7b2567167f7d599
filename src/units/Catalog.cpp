#include "Catalog.hpp"

#include <cmath>
#include <iterator>

namespace tarnwick::units {

namespace {

// Exponents over m, kg, s, A, K, mol, cd.
struct BuiltIn {
    const char* name;
    int m, kg, s, a, k, mol, cd;
    double log10Scale;
};

constexpr BuiltIn kBuiltIns[] = {
    {"ampere", 0, 0, 0, 1, 0, 0, 0, 0},
    {"becquerel", 0, 0, -1, 0, 0, 0, 0, 0},
    {"candela", 0, 0, 0, 0, 0, 0, 1, 0},
    {"coulomb", 0, 0, 1, 1, 0, 0, 0, 0},
    {"dimensionless", 0, 0, 0, 0, 0, 0, 0, 0},
    {"farad", -2, -1, 4, 2, 0, 0, 0, 0},
    {"gram", 0, 1, 0, 0, 0, 0, 0, -3},
    {"gray", 2, 0, -2, 0, 0, 0, 0, 0},
    {"henry", 2, 1, -2, -2, 0, 0, 0, 0},
    {"hertz", 0, 0, -1, 0, 0, 0, 0, 0},
    {"joule", 2, 1, -2, 0, 0, 0, 0, 0},
    {"katal", 0, 0, -1, 0, 0, 1, 0, 0},
    {"kelvin", 0, 0, 0, 0, 1, 0, 0, 0},
    {"kilogram", 0, 1, 0, 0, 0, 0, 0, 0},
    {"litre", 3, 0, 0, 0, 0, 0, 0, -3},
    {"lumen", 0, 0, 0, 0, 0, 0, 1, 0},
    {"lux", -2, 0, 0, 0, 0, 0, 1, 0},
    {"metre", 1, 0, 0, 0, 0, 0, 0, 0},
    {"mole", 0, 0, 0, 0, 0, 1, 0, 0},
    {"newton", 1, 1, -2, 0, 0, 0, 0, 0},
    {"ohm", 2, 1, -3, -2, 0, 0, 0, 0},
    {"pascal", -1, 1, -2, 0, 0, 0, 0, 0},
    {"radian", 0, 0, 0, 0, 0, 0, 0, 0},
    {"second", 0, 0, 1, 0, 0, 0, 0, 0},
    {"siemens", -2, -1, 3, 2, 0, 0, 0, 0},
    {"sievert", 2, 0, -2, 0, 0, 0, 0, 0},
    {"steradian", 0, 0, 0, 0, 0, 0, 0, 0},
    {"tesla", 0, 1, -2, -1, 0, 0, 0, 0},
    {"volt", 2, 1, -3, -1, 0, 0, 0, 0},
    {"watt", 2, 1, -3, 0, 0, 0, 0, 0},
    {"weber", 2, 1, -2, -1, 0, 0, 0, 0},
    // 1.x only.
    {"celsius", 0, 0, 0, 0, 1, 0, 0, 0},
    {"liter", 3, 0, 0, 0, 0, 0, 0, -3},
    {"meter", 1, 0, 0, 0, 0, 0, 0, 0},
};
constexpr std::size_t kOnly1x = 3; // the last entries

const std::unordered_map<std::string, Unit>& builtIns(Dialect dialect)
{
    static const auto make = [](std::size_t count) {
        std::unordered_map<std::string, Unit> map;
        for (std::size_t i = 0; i < count; ++i) {
            const BuiltIn& row = kBuiltIns[i];
            Unit unit;
            const int exponents[] = {row.m, row.kg, row.s, row.a, row.k, row.mol, row.cd};
            const char* symbols[] = {"m", "kg", "s", "A", "K", "mol", "cd"};
            for (int b = 0; b < 7; ++b) {
                if (exponents[b] != 0)
                    unit = unit.times(Unit::si(symbols[b]).power(exponents[b]));
            }
            unit = unit.scaled(row.log10Scale);
            if (std::string_view(row.name) == "celsius")
                unit = unit.withOffset(273.15);
            map.emplace(row.name, unit);
        }
        return map;
    };
    static const std::unordered_map<std::string, Unit> cellml1 = make(std::size(kBuiltIns));
    static const std::unordered_map<std::string, Unit> cellml2 = make(std::size(kBuiltIns) - kOnly1x);
    return dialect == Dialect::Cellml1 ? cellml1 : cellml2;
}

std::string key(Catalog::Scope scope, std::string_view name)
{
    std::string text = std::to_string(scope);
    text += '\n';
    text += name;
    return text;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

} // namespace

void Catalog::reset(Dialect dialect)
{
    fDialect = dialect;
    fScopes = 1;
    fSettled = false;
    fDefinitions.clear();
    fByName.clear();
    fStack.clear();
}

Catalog::Scope Catalog::newScope() { return fScopes++; }

bool Catalog::builtIn(std::string_view name) const { return builtIns(fDialect).count(std::string(name)) != 0; }

Catalog::Id Catalog::define(Scope scope, std::string name, bool baseUnits)
{
    const Id id = static_cast<Id>(fDefinitions.size());
    fByName.emplace(key(scope, name), id);
    Definition definition;
    definition.name = std::move(name);
    definition.scope = scope;
    definition.baseUnits = baseUnits;
    fDefinitions.push_back(std::move(definition));
    return id;
}

void Catalog::addChild(Id id, UnitChild child) { fDefinitions[id].children.push_back(std::move(child)); }

void Catalog::close(Id id, std::vector<Problem>& out)
{
    Definition& definition = fDefinitions[id];
    const auto problem = [&](int child, std::string message, bool usable = false) {
        if (!definition.broken)
            out.push_back(Problem{id, child, std::move(message)});
        definition.broken = definition.broken || !usable;
    };
    const bool cellml1 = fDialect == Dialect::Cellml1;
    if (definition.imported && definition.children.empty())
        return;
    if (builtIn(definition.name))
        problem(-1, "Units " + quoted(definition.name) + " have the name of built-in units");
    else if (fByName.at(key(definition.scope, definition.name)) != id)
        problem(-1, "Units " + quoted(definition.name) + " are defined twice here");
    if (definition.baseUnits && !definition.children.empty())
        problem(-1, "Units " + quoted(definition.name) + " are base units and cannot hold unit elements");
    if (cellml1 && !definition.baseUnits && definition.children.empty())
        problem(-1,
                "Units " + quoted(definition.name) + " hold no unit element and are not declared base_units=\"yes\"",
                true); // then read as new base units, as 2.0 reads them
    for (std::size_t i = 0; i < definition.children.size(); ++i) {
        const UnitChild& child = definition.children[i];
        const int at = static_cast<int>(i);
        if (!child.units)
            problem(at, "A unit element needs a \"units\" attribute");
        if (child.prefix && !prefixPower(*child.prefix, !cellml1))
            problem(at, "Prefix " + quoted(*child.prefix) + " is neither an integer nor a prefix of CellML " +
                            (cellml1 ? "1.x" : "2.0"));
        const std::pair<const std::optional<std::string>*, const char*> numbers[] = {
            {&child.exponent, "exponent"}, {&child.multiplier, "multiplier"}, {&child.offset, "offset"}};
        for (const auto& [text, what] : numbers) {
            if (*text && !parseReal(**text))
                problem(at, std::string("The ") + what + " " + quoted(**text) + " is not a real number");
        }
        if (child.offset && definition.children.size() > 1) {
            const std::optional<RealNumber> offset = parseReal(*child.offset);
            if (offset && offset->value != 0)
                problem(at, "An offset is allowed only in units defined by a single unit element");
        }
    }
    if (definition.name.empty())
        problem(-1, "A units element needs a \"name\" attribute");
}

std::optional<Catalog::Id> Catalog::find(std::string_view name, Scope scope) const
{
    if (scope != kModel) {
        if (const auto found = fByName.find(key(scope, name)); found != fByName.end())
            return found->second;
    }
    if (const auto found = fByName.find(key(kModel, name)); found != fByName.end())
        return found->second;
    return std::nullopt;
}

const Unit* Catalog::lookUp(std::string_view name, Scope scope)
{
    if (const std::optional<Id> id = find(name, scope)) {
        bool incomplete = false;
        return resolve(*id, nullptr, incomplete);
    }
    const auto& table = builtIns(fDialect);
    const auto found = table.find(std::string(name));
    return found == table.end() ? nullptr : &found->second;
}

const Unit* Catalog::resolve(Id id, std::vector<Problem>* out, bool& incomplete)
{
    Definition& definition = fDefinitions[id];
    if (definition.broken || definition.imported || definition.state == State::Failed)
        return nullptr;
    if (definition.state == State::Resolved)
        return &definition.unit;
    if (definition.state == State::Resolving) {
        if (!fSettled) {
            // Told once all definitions are known, so that the account does not depend on which use came first.
            incomplete = true;
            return nullptr;
        }
        // A cycle: every definition on it fails, each with the same account of the loop.
        std::size_t from = fStack.size();
        while (from > 0 && fStack[from - 1] != id)
            --from;
        std::string loop;
        for (std::size_t i = from - 1; i < fStack.size(); ++i)
            loop += quoted(fDefinitions[fStack[i]].name) + " -> ";
        loop += quoted(definition.name);
        for (std::size_t i = from - 1; i < fStack.size(); ++i) {
            Definition& member = fDefinitions[fStack[i]];
            member.state = State::Failed;
            if (out != nullptr)
                out->push_back(
                    Problem{fStack[i], -1, "Units " + quoted(member.name) + " are defined in a cycle: " + loop});
        }
        return nullptr;
    }
    if (definition.baseUnits || definition.children.empty()) {
        definition.unit = Unit::base(definition.name);
        definition.state = State::Resolved;
        return &definition.unit;
    }
    definition.state = State::Resolving;
    fStack.push_back(id);
    const bool simple = definition.children.size() == 1;
    Unit product;
    bool failed = false;
    bool waiting = false;
    for (std::size_t i = 0; i < definition.children.size() && !failed; ++i) {
        const UnitChild& child = definition.children[i];
        const std::string& name = *child.units;
        const Unit* referenced = nullptr;
        if (const std::optional<Id> found = find(name, definition.scope)) {
            bool childIncomplete = false;
            referenced = resolve(*found, out, childIncomplete);
            waiting = waiting || childIncomplete;
            if (definition.state == State::Failed) // closed a cycle through this definition
                break;
        } else if (const auto& table = builtIns(fDialect); table.count(name) != 0) {
            referenced = &table.at(name);
        } else if (!fSettled) {
            waiting = true;
        } else if (out != nullptr) {
            out->push_back(Problem{id, static_cast<int>(i), "Units " + quoted(name) + " are not built in nor defined"});
        }
        if (referenced == nullptr) {
            failed = true;
            break;
        }
        const double exponent = child.exponent ? parseReal(*child.exponent)->value : 1.0;
        const double prefix = child.prefix ? *prefixPower(*child.prefix, fDialect == Dialect::Cellml2) : 0;
        const std::optional<RealNumber> multiplier = child.multiplier ? parseReal(*child.multiplier) : std::nullopt;
        Unit term = referenced->scaled(prefix).power(exponent);
        if (multiplier)
            term = term.scaled(multiplier->log10Magnitude, multiplier->negative);
        if (simple && nearlyEqual(exponent, 1)) {
            // x_base = f_ref * (m * 10^p * x + offset) + o_ref
            const std::optional<RealNumber> offset = child.offset ? parseReal(*child.offset) : std::nullopt;
            double shift = referenced->offset();
            if (offset && offset->value != 0) {
                const double log10Shift = referenced->log10Scale() + offset->log10Magnitude;
                if (std::fabs(log10Shift) < 300)
                    shift += (offset->negative != referenced->negative() ? -1 : 1) * std::pow(10.0, log10Shift);
            }
            term = term.withOffset(shift);
            product = term;
        } else {
            product = product.times(term);
        }
    }
    fStack.pop_back();
    if (definition.state == State::Failed)
        return nullptr;
    if (waiting && !fSettled) {
        definition.state = State::Open;
        incomplete = true;
        return nullptr;
    }
    if (failed) {
        definition.state = State::Failed;
        return nullptr;
    }
    definition.unit = product;
    definition.state = State::Resolved;
    return &definition.unit;
}

void Catalog::settle(std::vector<Problem>& out)
{
    fSettled = true;
    for (Id id = 0; id < fDefinitions.size(); ++id) {
        bool incomplete = false;
        resolve(id, &out, incomplete);
    }
}

} // namespace tarnwick::units
