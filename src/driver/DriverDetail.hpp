// The driver's internals, for its tests. The program's face is Driver.hpp.
#pragma once

#include <iosfwd>

#include "MathML.hpp"

namespace tarnwick::detail {

// The report of a failed math element: its title and message on `err`, and for a content failure
// the offending equation printed on `out`.
void reportFailure(const MathML_Exception& failure, std::ostream& out, std::ostream& err);

} // namespace tarnwick::detail
