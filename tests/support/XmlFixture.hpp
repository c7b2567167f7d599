// Parses one-line XML literals from memory for unit tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

namespace tarnwick::testing {

// Initialises the library once for the whole test program.
class XercesEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

class XmlTest : public ::testing::Test {
protected:
    // Parses `xml` (with namespaces, without validation, without fetching external DTDs) and
    // returns its root element, or its document. The document lives until the next parse or the
    // end of the test.
    xercesc::DOMElement* parse(const std::string& xml);
    xercesc::DOMDocument* parseDocument(const std::string& xml);
    xercesc::DOMDocument* document() const { return fParser->getDocument(); }
    // A detached element of the parsed document, to collect validated copies under.
    xercesc::DOMElement* scratchElement(const char16_t* name = u"out");

    void TearDown() override;

private:
    std::unique_ptr<xercesc::XercesDOMParser> fParser;
    std::vector<xercesc::DOMNode*> fScratch;
};

std::string toUtf8(const char16_t* text);

} // namespace tarnwick::testing
