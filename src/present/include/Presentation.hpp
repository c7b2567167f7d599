// Content MathML drawn as presentation MathML (MathML Core, which browsers lay out natively), for reports that
// show an equation as mathematics rather than as markup.
#pragma once

#include <cstddef>
#include <string>

#include "MathTree.hpp"

namespace tarnwick::present {

struct DrawLimits {
    std::size_t depth = 48;    // nesting drawn; deeper subtrees are drawn as an ellipsis
    std::size_t bytes = 12000; // markup written before the rest is drawn as ellipses
};

// `node` (an equation's apply, a statement, or a math element of the compact tree) as one <math display="block">
// element, every text of the document in it escaped. The element `marked`, when it lies in `node`, is drawn inside
// <mrow class="tw-mark">; where the drawing has no place of its own for it (an operator, a bvar, a degree), the
// smallest drawn expression around it is marked. An element with no drawing is shown by its name, never dropped.
std::string draw(const MathNode& node, const MathNode* marked = nullptr, const DrawLimits& limits = {});

} // namespace tarnwick::present
