// The reader's configuration: the shared settings and the guard's policy.
#include "LimitedSAX2Reader.hpp"

#include <xercesc/util/XMLUni.hpp>

namespace tarnwick {

LimitedSAX2Reader::LimitedSAX2Reader(const ParseLimits& limits) : GuardedParser(limits)
{
    configureReader(*this);
    setProperty(xercesc::XMLUni::fgXercesSecurityManager, guard().securityManager());
    // External DTDs and entities come from the guard's policy or not at all.
    setXMLEntityResolver(guard().entityResolver());
    setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
}

} // namespace tarnwick
