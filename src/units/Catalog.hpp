// A model's units definitions, resolved on demand: definitions may refer to units defined further down, so
// nothing is resolved in document order. Cycles and unknown names are problems of the definition, never a hang.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Units.hpp"

namespace tarnwick::units {

// The attributes of one `unit` child as written; absent ones are nullopt.
struct UnitChild {
    std::optional<std::string> units, prefix, exponent, multiplier, offset;
};

enum class Dialect : std::uint8_t { Cellml1, Cellml2 };

class Catalog {
public:
    using Scope = std::uint32_t; // 0: the model; others: a component's own units (1.x)
    using Id = std::uint32_t;
    static constexpr Scope kModel = 0;

    void reset(Dialect dialect);
    Scope newScope();

    // A units element: `baseUnits` for 1.x base_units="yes". Its problems of form are returned by close().
    Id define(Scope scope, std::string name, bool baseUnits);
    void addChild(Id id, UnitChild child);
    // Units named by an import: known by name, their meaning out of reach, so checks that need them stay silent.
    void markImported(Id id) { fDefinitions[id].imported = true; }
    // Problems that the definition shows alone: its name, its numbers, an offset in a complex definition. Each
    // is about the units element (child -1) or one of its unit children, by index.
    struct Problem {
        Id id;
        int child;
        std::string message;
    };
    void close(Id id, std::vector<Problem>& out);

    // The unit `name` means seen from `scope`, or nullptr when it is unknown, unusable, or (while `settle` has not
    // been called) refers to a name not defined yet.
    const Unit* lookUp(std::string_view name, Scope scope);
    // Whether `name` is built in for the dialect.
    bool builtIn(std::string_view name) const;

    // Resolves every definition, now that all are known; unknown names and cycles are problems from here on.
    void settle(std::vector<Problem>& out);

    std::size_t size() const { return fDefinitions.size(); }

private:
    enum class State : std::uint8_t { Open, Resolving, Resolved, Failed };
    struct Definition {
        std::string name;
        Scope scope = kModel;
        bool baseUnits = false;
        bool broken = false; // a problem of form was found: unusable, and no further problem is told
        bool imported = false;
        State state = State::Open;
        std::vector<UnitChild> children;
        Unit unit;
    };

    const Unit* resolve(Id id, std::vector<Problem>* out, bool& incomplete);
    std::optional<Id> find(std::string_view name, Scope scope) const;

    Dialect fDialect = Dialect::Cellml1;
    Scope fScopes = 1;
    bool fSettled = false;
    std::deque<Definition> fDefinitions;         // a deque: resolved units keep their address
    std::unordered_map<std::string, Id> fByName; // key: scope number, '\n', name; the first definition
    std::vector<Id> fStack;                      // definitions being resolved, for telling cycles
};

} // namespace tarnwick::units
