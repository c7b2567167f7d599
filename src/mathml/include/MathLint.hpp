// The validator over the compact tree, for checking many documents without copies or DOM.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MathTree.hpp"

namespace tarnwick {

struct Violation {
    const MathNode* node;   // the element the broken rule is about (never nullptr: falls back to the equation's apply)
    std::u16string message; // exactly the text tarnwick prints after "Message: " for the same equation
    const char* rule;       // stable kebab-case rule id, e.g. "cn-token", "operator-arity"
};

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

} // namespace tarnwick
