#include "XmlFixture.hpp"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "Transcode.hpp"

namespace tarnwick::testing {

namespace {
const bool gRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new XercesEnvironment);
    return true;
}();
} // namespace

void XercesEnvironment::SetUp() { xercesc::XMLPlatformUtils::Initialize(); }

void XercesEnvironment::TearDown() { xercesc::XMLPlatformUtils::Terminate(); }

xercesc::DOMDocument* XmlTest::parseDocument(const std::string& xml)
{
    fParser = std::make_unique<xercesc::XercesDOMParser>();
    fParser->setDoNamespaces(true);
    fParser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    fParser->setLoadExternalDTD(false);
    fParser->setCreateEntityReferenceNodes(false);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "inline");
    fParser->parse(source);
    EXPECT_EQ(fParser->getErrorCount(), 0u) << xml;
    return fParser->getDocument();
}

xercesc::DOMElement* XmlTest::parse(const std::string& xml)
{
    xercesc::DOMDocument* parsed = parseDocument(xml);
    return parsed != nullptr ? parsed->getDocumentElement() : nullptr;
}

xercesc::DOMElement* XmlTest::scratchElement(const char16_t* name)
{
    xercesc::DOMElement* element = document()->createElement(name);
    fScratch.push_back(element);
    return element;
}

void XmlTest::TearDown()
{
    for (xercesc::DOMNode* node : fScratch)
        node->release();
    fScratch.clear();
    fParser.reset();
}

std::string toUtf8(const char16_t* text) { return Utf8(text).c_str(); }

} // namespace tarnwick::testing
