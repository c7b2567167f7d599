// The XML library's initialisation for a program's whole run, shared by the lint command and the server.
#pragma once

#include <xercesc/util/PlatformUtils.hpp>

namespace tarnwick::lint {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kLeakChecked = true;
#else
inline constexpr bool kLeakChecked = false;
#endif
#else
inline constexpr bool kLeakChecked = false;
#endif

// Initialises the XML library before the first checker is made. Terminating it after the last is
// gone frees nothing that the end of the process would not, and costs as much as checking a dozen
// small files: only a build whose leak checker looks at what is left does it.
struct XercesSession {
    XercesSession() { xercesc::XMLPlatformUtils::Initialize(); }
    ~XercesSession()
    {
        if (kLeakChecked)
            xercesc::XMLPlatformUtils::Terminate();
    }
    XercesSession(const XercesSession&) = delete;
    XercesSession& operator=(const XercesSession&) = delete;
};

} // namespace tarnwick::lint
