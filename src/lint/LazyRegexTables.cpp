// The XML library's start-up builds every character class its regular expressions know, and then
// the class of word characters once more for a variable that nothing reads: some 13 million
// instructions, three quarters of the start of a lint run. Its class table builds any class on
// first use when it is missing, and only schema datatypes, which the project never validates,
// compile expressions. Linked with --wrap (cmake/StaticXerces.cmake), the start-up makes the table
// without building the classes, and leaves the word class alone. Compiled only into programs linked
// against the library's static archive, when the configure step found what it replaces there.
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/regx/RangeTokenMap.hpp>

namespace {

// The table with its constructor within reach.
class RangeTables : public xercesc::RangeTokenMap {
public:
    explicit RangeTables(xercesc::MemoryManager* memory) : RangeTokenMap(memory) {}
};

} // namespace

// RangeTokenMap::fInstance, which the library reads through RangeTokenMap::instance().
extern xercesc::RangeTokenMap* rangeTablesInstance asm("_ZN11xercesc_3_213RangeTokenMap9fInstanceE");

// In place of XMLInitializer::initializeRangeTokenMap(), called by XMLPlatformUtils::Initialize().
void makeRangeTables() asm("__wrap__ZN11xercesc_3_214XMLInitializer23initializeRangeTokenMapEv");
void makeRangeTables() { rangeTablesInstance = new RangeTables(xercesc::XMLPlatformUtils::fgMemoryManager); }

// In place of XMLInitializer::terminateRangeTokenMap(): deletes the table as what it is.
void deleteRangeTables() asm("__wrap__ZN11xercesc_3_214XMLInitializer22terminateRangeTokenMapEv");
void deleteRangeTables()
{
    delete static_cast<RangeTables*>(rangeTablesInstance);
    rangeTablesInstance = nullptr;
}

// In place of XMLInitializer::initializeRegularExpression(), which only sets
// RegularExpression::fWordRange: no code of the library reads it (the configure step checks).
void skipWordRange() asm("__wrap__ZN11xercesc_3_214XMLInitializer27initializeRegularExpressionEv");
void skipWordRange() {}
