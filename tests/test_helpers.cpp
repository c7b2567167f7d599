// Unit tests of the validator's navigation helpers, trimming and token checks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/dom/DOMText.hpp>

#include "MathMLDetail.hpp"
#include "XmlFixture.hpp"

using mathml::detail::getFirstChildElement;
using mathml::detail::getNextSiblingElement;
using mathml::detail::getValidIdentifier;
using mathml::detail::getValidNumber;
using mathml::detail::testTagName;
using mathml::detail::trimString;
using tarnwick::testing::toUtf8;
using tarnwick::testing::XmlTest;
using xercesc::DOMNode;

namespace {

std::optional<std::string> text(const std::unique_ptr<char[]>& result)
{
    if (!result)
        return std::nullopt;
    return std::string(result.get());
}

std::string nameOf(const DOMNode* node) { return node != nullptr ? toUtf8(node->getNodeName()) : "(none)"; }

// --- Element navigation ---

struct NavigationCase {
    const char* xml;
    // -1: getFirstChildElement on the root; otherwise getNextSiblingElement on the root's child of that index.
    int start;
    const char* expected; // tag name, or "(none)"
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.xml << " from " << c.start; }

class Navigation : public XmlTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(Navigation, FindsNearestElement)
{
    const NavigationCase& c = GetParam();
    DOMNode* root = parse(c.xml);
    ASSERT_NE(root, nullptr);
    const DOMNode* found = nullptr;
    if (c.start < 0) {
        found = getFirstChildElement(root);
    } else {
        DOMNode* from = root->getChildNodes()->item(c.start);
        ASSERT_NE(from, nullptr);
        found = getNextSiblingElement(from);
    }
    EXPECT_EQ(nameOf(found), c.expected);
}

const NavigationCase kNavigationCases[] = {
    // First element child: everything that is not an element is passed over.
    {"<r> <!--c--><?p d?><![CDATA[x]]><a/><b/></r>", -1, "a"},
    {"<r>text only</r>", -1, "(none)"},
    {"<r> <!--c--><?p?></r>", -1, "(none)"},
    {"<r/>", -1, "(none)"},
    {"<r><a><x/></a></r>", -1, "a"},
    // Next element sibling: never the start node itself, never a descendant.
    {"<r><a/><b/></r>", 0, "b"},
    {"<r><a/> <!--c--><?p d?>x<![CDATA[y]]><b/></r>", 0, "b"},
    {"<r><a><x/></a></r>", 0, "(none)"},
    {"<r><a/><b/> <!--c--><?p?></r>", 1, "(none)"},
    {"<r>t<a/></r>", 0, "a"},
    {"<r><!--c--><a/><b/></r>", 0, "a"},
    {"<r>t<!--c--></r>", 0, "(none)"},
};

INSTANTIATE_TEST_SUITE_P(Helpers, Navigation, ::testing::ValuesIn(kNavigationCases));

class HelpersTest : public XmlTest {};

TEST_F(HelpersTest, NextSiblingElementOfNullOrOfTheRootIsNull)
{
    EXPECT_EQ(getNextSiblingElement(nullptr), nullptr);
    // The document element's siblings are comments and processing instructions only.
    DOMNode* root = parse("<!--before--><r/><!--after--><?p?>");
    EXPECT_EQ(getNextSiblingElement(root), nullptr);
    EXPECT_EQ(getNextSiblingElement(document()->getFirstChild()), root);
}

// --- Tag names ---

struct TagCase {
    const char* xml;
    const char16_t* name;
    bool expected;
};

// Printed while tests are listed, before the library is initialised: no transcoding here.
void PrintTo(const TagCase& c, std::ostream* out)
{
    *out << c.xml << " vs \"";
    for (const char16_t* p = c.name; *p != 0; ++p) {
        if (*p < 0x80)
            *out << static_cast<char>(*p);
        else
            *out << "\\u" << std::hex << static_cast<unsigned>(*p) << std::dec;
    }
    *out << '"';
}

class TagName : public XmlTest, public ::testing::WithParamInterface<TagCase> {};

// The node tested is the root's first child, whatever its type.
TEST_P(TagName, ComparesWholeQualifiedNameOfElementsOnly)
{
    const TagCase& c = GetParam();
    DOMNode* root = parse(c.xml);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->getFirstChild(), nullptr);
    EXPECT_EQ(testTagName(root->getFirstChild(), c.name), c.expected);
}

const TagCase kTagCases[] = {
    {"<r><cn/></r>", u"cn", true},
    {"<r xmlns=\"http://www.w3.org/1998/Math/MathML\"><cn/></r>", u"cn", true},
    {"<r xmlns=\"urn:other\"><cn/></r>", u"cn", true},
    {"<r xmlns:m=\"http://www.w3.org/1998/Math/MathML\"><m:cn/></r>", u"cn", false},
    {"<r xmlns:m=\"http://www.w3.org/1998/Math/MathML\"><m:cn/></r>", u"m:cn", true},
    {"<r><CN/></r>", u"cn", false},
    {"<r><cn/></r>", u"CN", false},
    {"<r><cn/></r>", u"c", false},
    {"<r><cnx/></r>", u"cn", false},
    {"<r><cn/></r>", u"cn ", false},
    {"<r><cn/></r>", u"", false},
    {"<r><m\xC3\xA9nage/></r>", u"m\u00e9nage", true},
    // Non-elements are false even when their node name matches.
    {"<r>cn</r>", u"#text", false},
    {"<r><!--cn--></r>", u"#comment", false},
    {"<r><?cn data?></r>", u"cn", false},
    {"<r><![CDATA[cn]]></r>", u"#cdata-section", false},
};

INSTANTIATE_TEST_SUITE_P(Helpers, TagName, ::testing::ValuesIn(kTagCases));

TEST_F(HelpersTest, TagNameOfNullIsFalse) { EXPECT_FALSE(testTagName(nullptr, u"cn")); }

// --- Trimming ---

struct TrimCase {
    const char* input;
    const char* expected; // nullptr: nothing left
};

void PrintTo(const TrimCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.input)); }

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, StripsExactlyTheSixWhiteSpaceCharacters)
{
    const TrimCase& c = GetParam();
    std::string input(c.input);
    const auto result = trimString(input.c_str());
    EXPECT_EQ(input, std::string(c.input)) << "the argument was modified";
    if (c.expected == nullptr) {
        EXPECT_EQ(result, nullptr) << "got " << ::testing::PrintToString(std::string(result.get()));
    } else {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(std::string(result.get()), c.expected);
        EXPECT_NE(static_cast<const void*>(result.get()), static_cast<const void*>(input.c_str()));
    }
}

const TrimCase kTrimCases[] = {
    {"  3.5\t\n", "3.5"},
    {"a b", "a b"},
    {"x", "x"},
    {" \t x \n y\r ", "x \n y"},
    {"\v\f7\v\f", "7"},
    // Nothing left.
    {"", nullptr},
    {" ", nullptr},
    {"\r\n\t ", nullptr},
    {" \t\n\v\f\r", nullptr},
    // Neighbours of the white-space range, the other ASCII separators, and bytes
    // of 128 and above (Latin-1 and UTF-8 no-break space, NEL) are kept.
    {"\x08x\x0e", "\x08x\x0e"},
    {"\x1cx\x1f", "\x1cx\x1f"},
    {"\xa0x\x85", "\xa0x\x85"},
    {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
    {" \xff ", "\xff"},
};

INSTANTIATE_TEST_SUITE_P(Helpers, Trim, ::testing::ValuesIn(kTrimCases));

// --- Token content of cn and ci ---

struct TokenCase {
    const char* content; // the XML inside the element
    const char* number;  // getValidNumber's result, or nullptr when rejected
    const char* identifier;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.content)); }

std::optional<std::string> optional(const char* text)
{
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

class TokenContent : public XmlTest, public ::testing::WithParamInterface<TokenCase> {};

// The routines do not look at the element's name, so one element serves both.
TEST_P(TokenContent, AcceptsOnlyTheCharacterSet)
{
    const TokenCase& c = GetParam();
    DOMNode* root = parse(std::string("<r><t>") + c.content + "</t></r>");
    ASSERT_NE(root, nullptr);
    DOMNode* token = getFirstChildElement(root);
    EXPECT_EQ(text(getValidNumber(token)), optional(c.number));
    EXPECT_EQ(text(getValidIdentifier(token)), optional(c.identifier));
}

const TokenCase kTokenCases[] = {
    {"42", "42", "42"},
    {" \t3.14\n ", "3.14", nullptr},
    {"\n  7\n", "7", "7"},
    {"1e-7", "1e-7", nullptr},
    {"6.02E+23", "6.02E+23", nullptr},
    {"-5", "-5", nullptr},
    {"+.5", "+.5", nullptr},
    // Only the characters count, not whether they make a number.
    {"e", "e", "e"},
    {"E", "E", "E"},
    {".", ".", nullptr},
    {"1.2.3", "1.2.3", nullptr},
    {"1-2", "1-2", nullptr},
    {"+-", "+-", nullptr},
    {"e5e", "e5e", "e5e"},
    // Identifiers: no rule for the first character.
    {"x", nullptr, "x"},
    {"alpha_2", nullptr, "alpha_2"},
    {"_t", nullptr, "_t"},
    {"Theta", nullptr, "Theta"},
    {"1x", nullptr, "1x"},
    {" \t xy \r\n", nullptr, "xy"},
    {"0x1F", nullptr, "0x1F"},
    {"FF", nullptr, "FF"},
    {"inf", nullptr, "inf"},
    {"NaN", nullptr, "NaN"},
    // Characters outside both sets, inner white space included.
    {"1 000", nullptr, nullptr},
    {"1,5", nullptr, nullptr},
    {"x y", nullptr, nullptr},
    {"x'", nullptr, nullptr},
    {"x-y", nullptr, nullptr},
    {"a.b", nullptr, nullptr},
    {"&amp;", nullptr, nullptr},
    // Nothing beyond ASCII belongs to a set or counts as white space.
    {"\xC2\xBD", nullptr, nullptr},     // one half
    {"\xCE\xB1", nullptr, nullptr},     // alpha
    {"\xEF\xBC\x91", nullptr, nullptr}, // fullwidth digit one
    {"\xD9\xA3", nullptr, nullptr},     // Arabic-Indic digit three
    {"1&#xA0;", nullptr, nullptr},      // no-break space
    {"&#x2003;x", nullptr, nullptr},    // em space
    {"x&#x85;", nullptr, nullptr},      // next line
    // Character references are text like any other.
    {"&#x31;&#x32;", "12", "12"},
    // No content.
    {"", nullptr, nullptr},
    {"  \n\t ", nullptr, nullptr},
    // Anything but text among the children.
    {"5<sep/>3", nullptr, nullptr},
    {"<mi>x</mi>", nullptr, nullptr},
    {"1<!--c-->2", nullptr, nullptr},
    {"12<!--c-->", nullptr, nullptr},
    {"<![CDATA[12]]>", nullptr, nullptr},
    {"1<![CDATA[2]]>", nullptr, nullptr},
    {"<?p?>1", nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Helpers, TokenContent, ::testing::ValuesIn(kTokenCases));

TEST_F(HelpersTest, TokenAttributesMakeNoDifference)
{
    DOMNode* root = parse("<r><cn type=\"integer\" base=\"16\">FF</cn><cn base=\"16\">12</cn></r>");
    DOMNode* hex = getFirstChildElement(root);
    EXPECT_EQ(getValidNumber(hex), nullptr);
    EXPECT_EQ(text(getValidNumber(getNextSiblingElement(hex))), "12");
}

TEST_F(HelpersTest, TokenOfNullOrNonElementIsRejected)
{
    DOMNode* root = parse("<r>42<!--42--></r>");
    for (const DOMNode* node : {static_cast<DOMNode*>(nullptr), root->getFirstChild(), root->getLastChild()}) {
        EXPECT_EQ(getValidNumber(node), nullptr) << nameOf(node);
        EXPECT_EQ(getValidIdentifier(node), nullptr) << nameOf(node);
    }
}

// Several adjacent text nodes and white space that a parsed XML 1.0 document cannot hold.
TEST_F(HelpersTest, TokenJoinsAdjacentTextNodes)
{
    struct Case {
        std::vector<const char16_t*> texts;
        const char* number;
    };
    const Case cases[] = {
        {{u" 1", u"2 "}, "12"},     {{u"", u"5"}, "5"}, {{u"", u"", u"5", u""}, "5"}, {{u"1", u" ", u"2"}, nullptr},
        {{u"\v\f7\r", u"\f"}, "7"}, {{u""}, nullptr},   {{u"", u" "}, nullptr},
    };
    parse("<r/>");
    for (const Case& c : cases) {
        xercesc::DOMElement* cn = scratchElement(u"cn");
        std::string shown;
        for (const char16_t* part : c.texts) {
            cn->appendChild(document()->createTextNode(part));
            shown += "[" + toUtf8(part) + "]";
        }
        EXPECT_EQ(text(getValidNumber(cn)), optional(c.number)) << ::testing::PrintToString(shown);
    }
}

} // namespace
