// The validator over the compact tree, for checking many documents without copies or DOM.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "MathTree.hpp"

namespace tarnwick {

struct Violation {
    const MathNode* node;   // the element the broken rule is about (never nullptr: falls back to the equation's apply)
    std::u16string message; // exactly the text tarnwick prints after "Message: " for the same equation
    const char* rule;       // stable kebab-case rule id, e.g. "cn-token", "operator-arity"
};

// Whether checkMathElement reads the text inside `element` (a cn or ci): it skips any other.
bool coreRulesReadText(const MathNode& element);

// Checks the math element `math` exactly as tarnwick checks it (same equations, same order, same first broken
// rule per equation), but goes on after a failing equation: calls `report(apply, violation)` once per failing
// equation. Thread-safe: no shared mutable state.
void checkMathElement(const MathNode& math,
                      const std::function<void(const MathNode& equation, const Violation&)>& report);

struct RuleInfo {
    const char* id;
    const char* summary;
    const char* example; // a one-line MathML snippet that breaks the rule
};

// Every rule id the validator can report, in a stable order.
const std::vector<RuleInfo>& validatorRules();

// ---- CellML profiles ----

enum class CellmlVersion : std::uint8_t { V10, V11, V20 };

const char16_t* cellmlNamespace(CellmlVersion version);   // of the model and of the cn's units attribute
const char16_t* cellmlVersionText(CellmlVersion version); // "1.0", "1.1", "2.0"

struct ProfileFinding {
    const MathNode* node;      // the element the rule is about
    const MathNode* statement; // the child of math that holds it
    std::u16string message;
    const char* rule;
    bool warning;
};

// A name the model around the math must resolve: a ci's variable or a cn's units.
struct ProfileReference {
    const MathNode* node;
    const MathNode* statement;
    bool units;
    std::u16string_view name; // valid during the call
};

// The attributes of a cn that the CellML profiles read, as a tree keeps their names (MathTree::addAttribute): one
// pointer each, and kNoNamespace for an attribute in no namespace, so that looking one up compares pointers.
inline constexpr char16_t kCnUnits[] = u"units", kCnType[] = u"type", kCnBase[] = u"base", kNoNamespace[] = u"";

// What the CellML profiles read element names as, kept by a caller from one math element to the next: keyed by
// the tree's own reading of a name for the core rules, so that each is looked up once in a run.
struct ProfileNames {
    std::array<const void*, std::size_t{16} * 256U> byCoreName{};
};

// Checks every statement of `math` by CellML's rules of `version`; goes on after a failure. Names are handed to
// `reference`, not resolved. The tree must hold each cn's attributes and each element's namespace flag.
void checkCellmlMath(const MathNode& math, CellmlVersion version,
                     const std::function<void(const ProfileFinding&)>& report,
                     const std::function<void(const ProfileReference&)>& reference, ProfileNames* names = nullptr);

struct ProfileRuleInfo {
    const char* id;
    const char* summary;
    const char* example;
    bool warning;
    const char* source; // the CellML versions and sections it comes from
};

// The rules that only the CellML profiles report, and what the profiles add to the core rules they share.
const std::vector<ProfileRuleInfo>& cellmlMathRules();

// ---- SBML profile ----

// SBML Level 2 Versions 1-5 and Level 3 Versions 1 and 2, in order.
enum class SbmlVersion : std::uint8_t { L2V1, L2V2, L2V3, L2V4, L2V5, L3V1, L3V2 };

const char16_t* sbmlNamespace(SbmlVersion version);
const char16_t* sbmlVersionText(SbmlVersion version); // "L2V4"

// What the model expects of a math element: a function definition's lambda, a number, a boolean, or nothing
// (a bare formula, judged without the model: a top-level lambda is then a function's body).
enum class SbmlMathRole : std::uint8_t { Function, Number, Boolean, Free };

// A name the model around the math must resolve.
struct SbmlReference {
    enum Kind : std::uint8_t { Value, Call, Units, Lambda };
    const MathNode* node;
    const MathNode* statement;
    Kind kind;
    std::u16string_view name; // valid during the call; empty for Lambda
    unsigned count;           // Call: the operands passed; Lambda: the bvars of a function definition
    bool inFunction;          // the name stands in a function definition's body
};

struct SbmlContext {
    SbmlVersion version = SbmlVersion::L3V2;
    SbmlMathRole role = SbmlMathRole::Free;
    bool packages = false;        // the model declares a required package, which may extend the mathematics
    std::u16string_view holder{}; // the element that holds the math, for messages
};

// Checks `math` by SBML's rules of the context's version; goes on after a failure. Names go to `reference`.
// The tree must hold the attributes the builder keeps for SBML and each element's namespace flag.
void checkSbmlMath(const MathNode& math, const SbmlContext& context,
                   const std::function<void(const ProfileFinding&)>& report,
                   const std::function<void(const SbmlReference&)>& reference);

// The rules of the SBML profile over its math (beside those of the model, which the engine adds).
const std::vector<ProfileRuleInfo>& sbmlMathRules();

// What the SBML builder keeps of an attribute in the tree: names as these constants, so that rules compare pointers.
// Arrays, not pointers to literals: an inline array has one address in every translation unit, a literal need not.
inline constexpr char16_t kSbmlUnitsUri[] = u"#sbml";  // units in the document's SBML namespace
inline constexpr char16_t kSbmlOtherUri[] = u"#other"; // any attribute SBML does not permit; value: its name

} // namespace tarnwick
