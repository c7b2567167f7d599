// The dynamic_cast memo against the answers the language defines, and what it must not remember.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <xercesc/dom/DOMCharacterData.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMText.hpp>

#include "DynamicCastCache.hpp"
#include "XmlFixture.hpp"

namespace castcache = tarnwick::castcache;

namespace {

// Hides a pointer's origin from the optimiser, so that every cast below runs at run time.
template <class T>
T* hide(T* pointer)
{
    T* volatile hidden = pointer;
    return hidden;
}

struct Base {
    virtual ~Base() = default;
    int base = 0;
};
struct Left : Base {
    int left = 0;
};
struct Other : Base {};
struct Right {
    virtual ~Right() = default;
    int right = 0;
};
struct Both : Left, Right {};
struct TwoBases : Left, Other, Right {};
struct HiddenBase : private Base, public Right {};
struct VBase {
    virtual ~VBase() = default;
    int vbase = 0;
};
struct VLeft : virtual VBase {
    int vleft = 0;
};
struct VRight : virtual VBase {
    int vright = 0;
};
struct Diamond : VLeft, VRight {};
struct Padded {
    virtual ~Padded() = default;
    char padding[24] = {};
};
struct VLeftPadded : Padded, VLeft {};

struct Objects {
    Base base;
    Left left;
    Left anotherLeft;
    Other other;
    Both both;
    TwoBases twoBases;
    HiddenBase hiddenBase;
    Diamond diamond;
    VLeft vleft;
    VLeftPadded vleftPadded;
};

// One cast: what it yields and what the language says it must yield.
struct CastCase {
    const char* name;
    std::function<std::pair<const void*, const void*>(Objects&)> cast;
};

void PrintTo(const CastCase& c, std::ostream* out) { *out << c.name; }

const CastCase kCasts[] = {
    {"down",
     [](Objects& o) { return std::pair<const void*, const void*>(dynamic_cast<Left*>(hide<Base>(&o.left)), &o.left); }},
    {"downSameTypeOtherObject",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<Left*>(hide<Base>(&o.anotherLeft)), &o.anotherLeft);
     }},
    {"downFailsOnTheBase",
     [](Objects& o) { return std::pair<const void*, const void*>(dynamic_cast<Left*>(hide(&o.base)), nullptr); }},
    {"downFailsOnASibling",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<Left*>(hide<Base>(&o.other)), nullptr);
     }},
    {"downFromSecondBase",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<Both*>(hide<Right>(&o.both)), &o.both);
     }},
    {"cross",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<Right*>(hide<Left>(&o.both)),
                                                    static_cast<Right*>(&o.both));
     }},
    {"crossFails",
     [](Objects& o) { return std::pair<const void*, const void*>(dynamic_cast<Right*>(hide(&o.left)), nullptr); }},
    {"crossToAnAmbiguousBaseFails",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<Base*>(hide<Right>(&o.twoBases)), nullptr);
     }},
    {"crossToAPrivateBaseFails",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<Base*>(hide<Right>(&o.hiddenBase)), nullptr);
     }},
    {"downFromVirtualBase",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<Diamond*>(hide<VBase>(&o.diamond)), &o.diamond);
     }},
    {"crossThroughVirtualBase",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<VRight*>(hide<VLeft>(&o.diamond)),
                                                    static_cast<VRight*>(&o.diamond));
     }},
    // The same cast between the same types lands at other offsets in other complete types.
    {"virtualBaseInDiamond",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<VLeft*>(hide<VBase>(&o.diamond)),
                                                    static_cast<VLeft*>(&o.diamond));
     }},
    {"virtualBaseAlone",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<VLeft*>(hide<VBase>(&o.vleft)), &o.vleft);
     }},
    {"virtualBaseAfterPadding",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<VLeft*>(hide<VBase>(&o.vleftPadded)),
                                                    static_cast<VLeft*>(&o.vleftPadded));
     }},
    {"virtualBaseFails",
     [](Objects& o) {
         return std::pair<const void*, const void*>(dynamic_cast<VRight*>(hide<VBase>(&o.vleft)), nullptr);
     }},
};

class ProgramCast : public ::testing::TestWithParam<CastCase> {
protected:
    void SetUp() override { castcache::alsoRememberImageOf(&kCasts); }
};

// Asked twice: the runtime answers first, the memo then; both must be the language's answer.
TEST_P(ProgramCast, MatchesTheLanguageFromTheRuntimeAndFromTheMemo)
{
    Objects objects;
    const castcache::Counts before = castcache::counts();
    const auto first = GetParam().cast(objects);
    const castcache::Counts between = castcache::counts();
    const auto second = GetParam().cast(objects);
    const castcache::Counts after = castcache::counts();

    EXPECT_EQ(first.first, first.second);
    EXPECT_EQ(second.first, second.second);
    EXPECT_EQ(between.hits + between.misses, before.hits + before.misses + 1);
    EXPECT_EQ(after.hits, between.hits + 1);
    EXPECT_EQ(after.passed, before.passed);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProgramCast, ::testing::ValuesIn(kCasts),
                         [](const ::testing::TestParamInfo<CastCase>& info) { return std::string(info.param.name); });

// The XML library's own objects, remembered without being asked.
struct DomCase {
    const char* name;
    std::function<std::pair<const void*, const void*>(xercesc::DOMNode* element, xercesc::DOMNode* text)> cast;
};

void PrintTo(const DomCase& c, std::ostream* out) { *out << c.name; }

const DomCase kDomCasts[] = {
    {"element",
     [](xercesc::DOMNode* element, xercesc::DOMNode*) {
         return std::pair<const void*, const void*>(dynamic_cast<xercesc::DOMElement*>(hide(element)),
                                                    static_cast<xercesc::DOMElement*>(element));
     }},
    {"textIsNoElement",
     [](xercesc::DOMNode*, xercesc::DOMNode* text) {
         return std::pair<const void*, const void*>(dynamic_cast<xercesc::DOMElement*>(hide(text)), nullptr);
     }},
    {"elementIsNoText",
     [](xercesc::DOMNode* element, xercesc::DOMNode*) {
         return std::pair<const void*, const void*>(dynamic_cast<xercesc::DOMText*>(hide(element)), nullptr);
     }},
    {"textIsCharacterData",
     [](xercesc::DOMNode*, xercesc::DOMNode* text) {
         return std::pair<const void*, const void*>(dynamic_cast<xercesc::DOMCharacterData*>(hide(text)),
                                                    static_cast<xercesc::DOMCharacterData*>(text));
     }},
};

class DomCast : public tarnwick::testing::XmlTest, public ::testing::WithParamInterface<DomCase> {};

TEST_P(DomCast, MatchesTheLanguageFromTheRuntimeAndFromTheMemo)
{
    ASSERT_TRUE(castcache::active());
    xercesc::DOMElement* root = parse("<r><e/>text</r>");
    xercesc::DOMNode* element = root->getFirstChild();
    xercesc::DOMNode* text = element->getNextSibling();

    const auto first = GetParam().cast(element, text);
    const castcache::Counts between = castcache::counts();
    const auto second = GetParam().cast(element, text);
    const castcache::Counts after = castcache::counts();

    EXPECT_EQ(first.first, first.second);
    EXPECT_EQ(second.first, second.second);
    EXPECT_EQ(after.hits, between.hits + 1);
}

INSTANTIATE_TEST_SUITE_P(Nodes, DomCast, ::testing::ValuesIn(kDomCasts),
                         [](const ::testing::TestParamInfo<DomCase>& info) { return std::string(info.param.name); });

// A library that comes and goes: two builds of one source, with different layouts, loaded one
// after the other (usually at the same address). Its casts are never remembered, so the second
// gets its own answer, not the first one's.
TEST(LoadedLibraryCast, IsLeftToTheRuntime)
{
    std::vector<std::string> paths;
    std::stringstream list(TARNWICK_CAST_PLUGINS);
    for (std::string path; std::getline(list, path, ',');)
        paths.push_back(path);
    ASSERT_EQ(paths.size(), 2u);

    for (int round = 0; round < 2; ++round) {
        for (const std::string& path : paths) {
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(library, nullptr) << ::dlerror();
            using Object = void* (*)();
            using CastBack = void* (*)(void*);
            const auto object = reinterpret_cast<Object>(::dlsym(library, "pluginObject"));
            const auto castBack = reinterpret_cast<CastBack>(::dlsym(library, "pluginCastBack"));
            const auto expected = reinterpret_cast<Object>(::dlsym(library, "pluginExpected"));
            ASSERT_TRUE(object != nullptr && castBack != nullptr && expected != nullptr);

            const castcache::Counts before = castcache::counts();
            EXPECT_EQ(castBack(object()), expected()) << path;
            EXPECT_EQ(castBack(object()), expected()) << path;
            EXPECT_EQ(castcache::counts().passed, before.passed + 2) << path;
            ::dlclose(library);
        }
    }
}

} // namespace
