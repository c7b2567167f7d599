// The DOM parser's configuration: the shared settings and the guard's policy.
#include "LimitedDOMParser.hpp"

namespace tarnwick {

LimitedDOMParser::LimitedDOMParser(const ParseLimits& limits)
    : GuardedParser(limits, static_cast<xercesc::XMLValidator*>(nullptr))
{
    configureParser(*this);
    setSecurityManager(guard().securityManager());
    // External DTDs and entities come from the guard's policy or not at all.
    setXMLEntityResolver(guard().entityResolver());
    setDisableDefaultEntityResolution(true);
}

} // namespace tarnwick
