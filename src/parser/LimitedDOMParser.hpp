// The DOM parser with the project's configuration and limits.
#pragma once

#include <xercesc/parsers/XercesDOMParser.hpp>

#include "GuardedParser.hpp"
#include "ParseLimits.hpp"

namespace tarnwick {

class LimitedDOMParser : public GuardedParser<xercesc::XercesDOMParser> {
public:
    explicit LimitedDOMParser(const ParseLimits& limits = ParseLimits());

private:
    // The parser hands its validator out as const; the object is not.
    xercesc::XMLValidator& guardedValidator() override { return const_cast<xercesc::XMLValidator&>(getValidator()); }
};

} // namespace tarnwick
