// The limits that keep hostile documents from exhausting the machine, the same for every parser.
#pragma once

#include <cstddef>
#include <cstdint>

#include <xercesc/util/XercesDefs.hpp>

namespace tarnwick {

struct ParseLimits {
    // Elements open at once. Real models nest some 30 deep; at this depth the recursive check of an
    // equation takes under 1 MB of stack even in the sanitizer build (about 630 bytes a level).
    std::size_t maxDepth = 1000;
    // Attributes of one element, namespace declarations and DTD defaults included; real elements
    // have a few dozen at most. The DOM looks each new attribute up among those before it, so the
    // cost grows with the square of the count: 200,000 on one element take minutes.
    std::size_t maxAttributes = 256;
    // Particles, groups and repetitions in one element declaration's content model. The library
    // walks a model recursively when it first validates against it, one stack frame of about 180
    // bytes per level, and a model of n particles is up to n levels deep; real DTDs stay in the
    // hundreds.
    std::size_t maxContentModelSize = 10000;
    // The automaton the library builds to validate an element's children, in entries of four bytes
    // (see contentModelAutomatonFits), counted before it is built. An ambiguous model doubles it with
    // each group it repeats: ((a|b)*,a,(a|b),(a|b),...) with 20 groups took 370 MB and half a minute.
    // Only an ambiguous model, with more states than element references, is held to it: the others
    // stay in proportion to the particle limit. The MathML 3 DTD's largest model needs 27,000 entries.
    std::uint64_t maxContentModelAutomaton = std::uint64_t{1} << 22;
    // Entity references expanded in one document (the library's own count, which leaves out the
    // five predefined entities and character references).
    XMLSize_t maxEntityExpansions = 100000;
    // Characters that one document may deliver (text, attribute values, element and attribute
    // names, comments and processing instructions): this many per byte
    // of the document read so far (attribute defaults of a DTD add text that the file does not
    // hold) plus the allowance. Beyond it, entities are being used to blow the document up.
    std::uint64_t charactersPerByte = 4;
    std::uint64_t characterAllowance = std::uint64_t{16} << 20;
};

} // namespace tarnwick
