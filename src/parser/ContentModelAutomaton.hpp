// What the library will spend on the automaton that validates an element's children, known before it
// builds it: an ambiguous content model such as ((a|b)*,a,(a|b),(a|b),...) doubles the automaton with
// each group, so a few hundred bytes of DTD can take gigabytes and minutes.
#pragma once

#include <cstdint>

#include <xercesc/validators/common/ContentSpecNode.hpp>

namespace tarnwick {

// The size of the automaton for `model` in entries of four bytes: for each of its states, the
// state's set of element references (a bit each), a transition per element name and a fixed
// overhead. Counting stops once the size passes `limit`, or the work of building it (words of sets
// merged) passes 64 times that, and the result is then larger than `limit`. The model must be small
// enough to be walked (the particle limit): it is walked without recursion, but its sets take
// memory in the square of its element references.
std::uint64_t contentModelAutomatonSize(const xercesc::ContentSpecNode& model, std::uint64_t limit);

} // namespace tarnwick
