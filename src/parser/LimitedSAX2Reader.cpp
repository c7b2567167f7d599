// The reader's configuration: the shared settings and the guard's policy.
#include "LimitedSAX2Reader.hpp"

#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/util/XMLUni.hpp>

namespace tarnwick {

namespace {

// The reader keeps its scanner to itself; its validator hands it out to the validator's family
// only. Naming the accessor through a class of that family is allowed; no object is cast.
struct ValidatorScanner : xercesc::XMLValidator {
    static constexpr xercesc::XMLScanner* (xercesc::XMLValidator::*accessor)() = &ValidatorScanner::getScanner;
};

} // namespace

LimitedSAX2Reader::LimitedSAX2Reader(const ParseLimits& limits) : GuardedParser(limits)
{
    configureReader(*this);
    setProperty(xercesc::XMLUni::fgXercesSecurityManager, guard().securityManager());
    // External DTDs and entities come from the guard's policy or not at all.
    setXMLEntityResolver(guard().entityResolver());
    setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
}

xercesc::XMLScanner* LimitedSAX2Reader::guardedScanner() { return (getValidator()->*ValidatorScanner::accessor)(); }

} // namespace tarnwick
