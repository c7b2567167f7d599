// What the library will spend on the automaton that validates an element's children, known before it
// builds it: an ambiguous content model such as ((a|b)*,a,(a|b),(a|b),...) doubles the automaton with
// each group, so a few hundred bytes of DTD can take gigabytes and minutes.
#pragma once

#include <cstdint>

#include <xercesc/validators/common/ContentSpecNode.hpp>

namespace tarnwick {

// Whether the automaton for `model` stays within `limit` entries of four bytes: for each of its
// states, the state's set of element references (a bit each), a transition per element name and a
// fixed overhead; and the work of building it (words of sets merged) within 64 times that. Only an
// ambiguous model, whose states outnumber its element references, is held to it; counting stops
// once it is passed. The model must be small enough to be walked (the particle limit): it is walked
// without recursion, but its sets take memory in the square of its element references.
bool contentModelAutomatonFits(const xercesc::ContentSpecNode& model, std::uint64_t limit);

} // namespace tarnwick
