// The DOM parser with the limits that keep hostile documents from exhausting the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

namespace tarnwick {

struct ParseLimits {
    // Elements open at once. Real models nest some 30 deep; at this depth the recursive check of an
    // equation takes under 1 MB of stack even in the sanitizer build (about 630 bytes a level).
    std::size_t maxDepth = 1000;
    // Attributes of one element, namespace declarations and DTD defaults included; real elements
    // have a few dozen at most. The DOM looks each new attribute up among those before it, so the
    // cost grows with the square of the count: 200,000 on one element take minutes.
    std::size_t maxAttributes = 256;
    // Entity references expanded in one document (the library's own count, which leaves out the
    // five predefined entities and character references).
    XMLSize_t maxEntityExpansions = 100000;
    // Characters of text and attribute values that one document may deliver: this many per byte
    // of input (attribute defaults of a DTD add text that the file does not hold) plus the
    // allowance. Beyond it, entities are being used to blow the document up.
    std::uint64_t charactersPerByte = 4;
    std::uint64_t characterAllowance = std::uint64_t{16} << 20;
};

class LimitedDOMParser;

namespace detail {

// Refuses, while a parse runs, any single block larger than the character budget could need: the
// library builds an attribute value whole before it is handed over, so a value blown up by
// entities has to be stopped while it grows. Everything else goes to the library's manager.
class BudgetMemoryManager : public xercesc::MemoryManager {
public:
    xercesc::MemoryManager* getExceptionMemoryManager() override;
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;

    LimitedDOMParser* fParser = nullptr;
    std::uint64_t fMaxBlock = 0; // 0 while no parse runs
};

// Constructed before the parser that uses it, destroyed after. The parser's documents allocate
// through it too, so a document adopted from the parser must not outlive the parser.
struct BudgetMemoryHolder {
    BudgetMemoryManager fBudgetMemory;
};

} // namespace detail

class LimitedDOMParser : private detail::BudgetMemoryHolder, public xercesc::XercesDOMParser {
public:
    explicit LimitedDOMParser(const ParseLimits& limits = ParseLimits());

    // Sets the character budget from the size of the file at `path` before each parse.
    void parseFile(const char* path);
    // Parses a document held in memory; `systemId` names it in reports.
    void parseMemory(const XMLByte* data, std::size_t size, const char* systemId);

    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                      const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override;
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;

private:
    friend class detail::BudgetMemoryManager;

    void begin(std::uint64_t inputSize);
    void end();
    void countCharacters(XMLSize_t length);
    [[noreturn]] void stopExpansion();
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
