// The limits of both parser kinds: the same report at the same place, whoever listens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "LimitedDOMParser.hpp"
#include "LimitedSAX2Reader.hpp"
#include "XmlFixture.hpp"

using tarnwick::LimitedDOMParser;
using tarnwick::LimitedSAX2Reader;
using tarnwick::ParseLimits;

namespace {

// Small limits, so that small documents reach them. The allowance leaves room for the library's
// own buffers, which the character budget also bounds.
ParseLimits smallLimits()
{
    ParseLimits limits;
    limits.maxDepth = 3;
    limits.maxAttributes = 2;
    limits.maxEntityExpansions = 50;
    limits.charactersPerByte = 1;
    limits.characterAllowance = 1 << 16;
    limits.maxContentModelAutomaton = 4096;
    return limits;
}

// Every error and fatal error, one line each: "fatal 3:7 message".
class Recorder : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& e) override { record("error", e); }
    void fatalError(const xercesc::SAXParseException& e) override { record("fatal", e); }
    void resetErrors() override {}

    std::vector<std::string> lines;

private:
    void record(const char* kind, const xercesc::SAXParseException& e)
    {
        lines.push_back(std::string(kind) + " " + std::to_string(e.getLineNumber()) + ":" +
                        std::to_string(e.getColumnNumber()) + " " + tarnwick::testing::toUtf8(e.getMessage()));
    }
};

struct Outcome {
    std::vector<std::string> reports;
    XMLSize_t errorCount = 0;
    bool limitHit = false;
};

// One parse of `xml` from memory; with `listen` false no error handler is installed.
template <class Parser>
Outcome parseWith(Parser& parser, const std::string& xml, bool listen)
{
    Recorder recorder;
    parser.setErrorHandler(listen ? &recorder : nullptr);
    parser.parseMemory(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "limits.xml");
    parser.setErrorHandler(nullptr);
    return {recorder.lines, parser.getErrorCount(), parser.limitHit()};
}

template <class Parser>
Outcome parseOnce(const std::string& xml, bool listen)
{
    Parser parser(smallLimits());
    return parseWith(parser, xml, listen);
}

std::string repeat(const std::string& text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

const std::string kBigEntity =
    "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r v CDATA #IMPLIED><!ENTITY e \"" + std::string(2000, 'x') + "\">]>\n";
const std::string kSmallEntity = "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e \"x\">]>\n";

// A content model whose automaton doubles with each group after the repetition: 2^(groups + 1)
// states of some 36 entries each.
std::string ambiguousModel(std::size_t groups)
{
    return "<!DOCTYPE r [<!ELEMENT r ((a|b)*,a" + repeat(",(a|b)", groups) +
           ")><!ELEMENT a EMPTY><!ELEMENT b EMPTY>]>\n<r>" + repeat("<a/>", groups + 1) + "</r>\n";
}

struct LimitCase {
    const char* name;
    std::string xml;
    std::string report; // the one report, as Recorder writes it
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

std::string characterReport(const std::string& xml)
{
    return "Text, attribute values, names, comments and processing instructions exceed the limit of " +
           std::to_string(xml.size() + (1 << 16)) + " characters (1 per byte of the " + std::to_string(xml.size()) +
           " bytes read, plus 65536)";
}

std::vector<LimitCase> limitCases()
{
    const std::string text = kBigEntity + "<r>\n" + repeat("&e;", 40) + "</r>\n";
    const std::string value = kBigEntity + "<r v=\"" + repeat("&e;", 40) + "\"/>\n";
    // A default value from the DTD multiplies what was read without any entity.
    const std::string defaults = "<!DOCTYPE a [<!ELEMENT a ANY><!ELEMENT r EMPTY><!ATTLIST r v CDATA \"" +
                                 std::string(2000, 'x') + "\">]>\n<a>" + repeat("<r/>", 40) + "</a>\n";
    return {
        {"depth", "<a>\n <b>\n  <c>\n   <d/></c></b></a>\n",
         "fatal 4:8 Elements are nested deeper than the limit of 3 levels"},
        {"attributes", "<a>\n<b x=\"1\" y=\"2\" z=\"3\"/></a>\n",
         "fatal 2:23 An element has more attributes than the limit of 2"},
        {"entities", kSmallEntity + "<r>" + repeat("&e;", 51) + "</r>\n",
         "fatal 2:157 parser has encountered more than '50' entity expansions in the document; this is the limit "
         "imposed by the application"},
        {"text", text, "fatal 3:103 " + characterReport(text)},
        {"value", value, "fatal 2:130 " + characterReport(value)},
        {"default", defaults, "fatal 2:140 " + characterReport(defaults)},
        {"automaton", ambiguousModel(6),
         "fatal 1:73 An element's content model is too ambiguous: the automaton to validate it would pass the "
         "limit of 4096 entries"},
    };
}

class Limit : public tarnwick::testing::XmlTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limit, BothParsersReportItAtTheSamePlace)
{
    const Outcome dom = parseOnce<LimitedDOMParser>(GetParam().xml, true);
    const Outcome sax = parseOnce<LimitedSAX2Reader>(GetParam().xml, true);
    EXPECT_EQ(dom.reports, std::vector<std::string>{GetParam().report});
    EXPECT_EQ(sax.reports, dom.reports);
    EXPECT_TRUE(dom.limitHit);
    EXPECT_TRUE(sax.limitHit);
    EXPECT_GT(dom.errorCount, 0u);
    EXPECT_GT(sax.errorCount, 0u);
}

TEST_P(Limit, FailsTheParseWithNobodyListening)
{
    const Outcome dom = parseOnce<LimitedDOMParser>(GetParam().xml, false);
    const Outcome sax = parseOnce<LimitedSAX2Reader>(GetParam().xml, false);
    EXPECT_GT(dom.errorCount, 0u);
    EXPECT_GT(sax.errorCount, 0u);
    EXPECT_TRUE(dom.limitHit);
    EXPECT_TRUE(sax.limitHit);
}

// A parser is reused for many documents: the next one starts from nothing.
TEST_P(Limit, LeavesNothingBehindForTheNextDocument)
{
    const std::string clean = kSmallEntity + "<r>&e;</r>\n";
    LimitedDOMParser dom(smallLimits());
    LimitedSAX2Reader sax(smallLimits());
    parseWith(dom, GetParam().xml, true);
    parseWith(sax, GetParam().xml, true);
    const Outcome domAfter = parseWith(dom, clean, true);
    const Outcome saxAfter = parseWith(sax, clean, true);
    EXPECT_EQ(domAfter.reports, std::vector<std::string>{});
    EXPECT_EQ(saxAfter.reports, std::vector<std::string>{});
    EXPECT_EQ(domAfter.errorCount, 0u);
    EXPECT_EQ(saxAfter.errorCount, 0u);
    EXPECT_FALSE(domAfter.limitHit);
    EXPECT_FALSE(saxAfter.limitHit);
}

INSTANTIATE_TEST_SUITE_P(Limits, Limit, ::testing::ValuesIn(limitCases()),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Right at each limit, a document passes both parsers.
class AtLimit : public tarnwick::testing::XmlTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(AtLimit, PassesBothParsers)
{
    for (const Outcome& outcome :
         {parseOnce<LimitedDOMParser>(GetParam().xml, true), parseOnce<LimitedSAX2Reader>(GetParam().xml, true)}) {
        EXPECT_EQ(outcome.reports, std::vector<std::string>{});
        EXPECT_EQ(outcome.errorCount, 0u);
        EXPECT_FALSE(outcome.limitHit);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, AtLimit,
                         ::testing::Values(LimitCase{"depth", "<a><b><c/></b><b><c></c></b></a>", ""},
                                           LimitCase{"attributes", "<a x=\"1\" y=\"2\"/>", ""},
                                           LimitCase{"entities", kSmallEntity + "<r>" + repeat("&e;", 50) + "</r>\n",
                                                     ""},
                                           LimitCase{"text", kBigEntity + "<r>" + repeat("&e;", 32) + "</r>\n", ""},
                                           LimitCase{"automaton", ambiguousModel(4), ""}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

} // namespace
