// The XML library, initialised once for a whole test program.
#pragma once

#include <gtest/gtest.h>

#include <xercesc/util/PlatformUtils.hpp>

namespace tarnwick::testing {

class XercesSession : public ::testing::Environment {
public:
    void SetUp() override { xercesc::XMLPlatformUtils::Initialize(); }
    void TearDown() override { xercesc::XMLPlatformUtils::Terminate(); }
};

// For a namespace-scope initialiser of a test program.
inline bool registerXercesSession()
{
    ::testing::AddGlobalTestEnvironment(new XercesSession);
    return true;
}

} // namespace tarnwick::testing
