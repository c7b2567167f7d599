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
    xercesc::XMLScanner* guardedScanner() override { return getScanner(); }
};

} // namespace tarnwick
