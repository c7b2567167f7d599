// The streaming reader with the same configuration and limits as the DOM parser.
#pragma once

#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>

#include "GuardedParser.hpp"
#include "ParseLimits.hpp"

namespace tarnwick {

// Handlers are installed as on any SAX2 reader. A limit hit is reported to the error handler as a
// fatal error, and counted in getErrorCount() even when no handler listens.
class LimitedSAX2Reader : public GuardedParser<xercesc::SAX2XMLReaderImpl> {
public:
    explicit LimitedSAX2Reader(const ParseLimits& limits = ParseLimits());

private:
    xercesc::XMLValidator& guardedValidator() override { return *getValidator(); }
};

} // namespace tarnwick
