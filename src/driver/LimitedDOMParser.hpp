// The DOM parser with the limits that keep hostile documents from exhausting the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

namespace tarnwick {

struct ParseLimits {
    // Elements open at once. Far above any real model, and shallow enough that the recursive check
    // of an equation stays well inside the default stack, also under the sanitizers.
    std::size_t maxDepth = 1000;
    // Entity references expanded in one document (the library's own count).
    XMLSize_t maxEntityExpansions = 100000;
    // Characters of text and attribute values: the size of the input plus this allowance. Only
    // entities can make a document deliver more characters than it has bytes.
    std::uint64_t characterAllowance = std::uint64_t{64} << 20;
};

class LimitedDOMParser : public xercesc::XercesDOMParser {
public:
    explicit LimitedDOMParser(const ParseLimits& limits = ParseLimits());

    // Sets the character budget from the size of the file at `path` before each parse.
    void parseFile(const char* path);

    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                      const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override;
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;

private:
    void countCharacters(XMLSize_t length);
    // Reports a fatal error at the scanner's position and ends the parse.
    [[noreturn]] void stop(const std::string& message);

    ParseLimits fLimits;
    xercesc::SecurityManager fSecurityManager;
    std::size_t fDepth = 0;
    std::uint64_t fCharacters = 0;
    std::uint64_t fCharacterBudget = 0;
};

// The configuration every parse of a document uses; the benchmark's floor shares it.
void configureParser(xercesc::XercesDOMParser& parser);

} // namespace tarnwick
