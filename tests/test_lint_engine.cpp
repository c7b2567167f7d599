// The lint engine: the tree it streams must read as the DOM parser's, its elements must sit where
// their start tags begin, and its findings must carry the right paths, rules and places.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/dom/DOMProcessingInstruction.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/util/XMLException.hpp>

#include "Corpus.hpp"
#include "Driver.hpp"
#include "FileChecker.hpp"
#include "LimitedDOMParser.hpp"
#include "LintTestText.hpp"
#include "MathMLNamespace.hpp"
#include "PrologScanner.hpp"
#include "TreeBuilder.hpp"
#include "XercesSession.hpp"

using tarnwick::MathNode;
using tarnwick::lint::FileChecker;
using tarnwick::lint::Finding;
using tarnwick::lint::LintReader;
using tarnwick::lint::Position;
using tarnwick::lint::TreeBuilder;
using tarnwick::lint::testing::fromUtf8;
using tarnwick::lint::testing::LineIndex;
using tarnwick::lint::testing::positionOf;
using tarnwick::lint::testing::startTagAt;

namespace tarnwick::lint {
// It sits in the type's own namespace so that argument-dependent lookup finds it from inside
// GoogleTest. A failed comparison then prints as 4:23 against 4:1 instead of a dump of bytes.
void PrintTo(const Position& p, std::ostream* out) { *out << p.line << ":" << p.column; }
} // namespace tarnwick::lint

namespace {

// The value is not read again. What counts is the side effect of initialising it, which makes the
// registration call during static initialisation instead of from a test body.
const bool gRegistered = tarnwick::testing::registerXercesSession();

// This tag is 49 characters long, which the hard-coded columns below depend on. After it,
// "<apply><eq/>" takes 12 more, so a ci that follows on the same line stands at column 62.
// Changing this text means recounting those columns.
const std::string kMath = R"(<math xmlns="http://www.w3.org/1998/Math/MathML">)";

// Tests keep their files apart by name or by a subdirectory such as /dtd, /ext or /large, so a new
// test needs a name of its own. Nothing may create missing.xml here, since one test relies on its
// absence.
std::string scratchDir() { return tarnwick::testing::processScratchDir(TARNWICK_SCRATCH_DIR, "lint-engine"); }

std::string writeFile(const std::string& name, const std::string& text)
{
    std::string path = scratchDir() + "/" + name;
    // Binary mode keeps line ends as given. The stream is a temporary, destroyed at the end of
    // this statement, so the text is flushed and the file closed before the path is returned and
    // the checker opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string repeat(const std::string& text, std::size_t times)
{
    std::string result;
    // One allocation for the whole result matters for the memory test, which asks for 49,999
    // copies of a math element. A count of zero gives an empty string, which the thread test uses
    // for its first document.
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

// The search runs over UTF-16 text, not the UTF-8 bytes, because positions count UTF-16 units:
// after U+00E9 a byte offset would already be one too far. Occurrences count from 1.
Position anchorAt(const std::string& utf8, const std::string& anchor, std::size_t occurrence = 1)
{
    const std::u16string text = fromUtf8(utf8);
    const std::u16string wanted = fromUtf8(anchor);
    std::size_t at = text.find(wanted);
    // Each further search starts one unit past the last match, so overlapping matches count
    // separately. The loop ends early once nothing is found, because npos + 1 would wrap to 0 and
    // start again from the beginning.
    for (std::size_t i = 1; i < occurrence && at != std::u16string::npos; ++i)
        at = text.find(wanted, at + 1);
    // The check has to be the non-fatal kind, since an ASSERT can't be used in a function that
    // returns a value. A misspelt anchor is therefore reported with its text and the test carries
    // on.
    EXPECT_NE(at, std::u16string::npos) << anchor;
    return positionOf(text, at);
}

std::string utf8(const XMLCh* text, std::size_t length)
{
    // The length is passed in because a tree node carries its text as pointer and length. The
    // overload below is for terminated strings such as names and DOM values.
    std::string out;
    tarnwick::lint::appendUtf8(out, text, length);
    return out;
}

// The null test must come before the length is taken, as char_traits::length may not be given a
// null pointer. A DOM value that is null thus reads as an empty string.
std::string utf8(const XMLCh* text) { return text == nullptr ? "" : utf8(text, std::char_traits<XMLCh>::length(text)); }

// ---- the tree as the engine builds it, and the DOM parser's view of the same document ----

struct BuiltElement {
    std::string name;
    // Line and column as the tree node stores them. StartTags turns them back into an offset in
    // the text to see what stands there.
    Position at;
};

// Kind, name and data of every node, depth first.
std::string dump(const MathNode& node)
{
    // The node's kind indexes this string directly, so the letters must stay in the numeric order
    // of MathNode's kinds. They must also match the letters the DOM dump below uses, or equal
    // trees would compare as different.
    static const char kinds[] = "ETCMP";
    std::string out(1, kinds[node.kind]);
    // Name, then "=" and data, then the children in brackets: the content of <cn>1<!-- c -->2</cn>
    // makes the element read Ecn[T=1[]M= c []T=2[]]. The tests are for null, not for length, so
    // empty data still writes "=". The DOM dump does so too for a processing instruction without
    // data, which must therefore have non-null text here to match.
    if (node.name != nullptr)
        out += utf8(node.name);
    if (node.text != nullptr)
        out += "=" + utf8(node.text, node.length);
    out += "[";
    for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling)
        out += dump(*child);
    return out + "]";
}

// An element is recorded before its children, so the list comes out in document order. StartTags
// depends on that when it demands rising offsets. Nodes of other kinds are left out because they
// have no start tag to look for.
void collect(const MathNode& node, std::vector<BuiltElement>& out)
{
    if (node.kind != MathNode::Element)
        return;
    out.push_back({utf8(node.name), {node.line, node.column}});
    for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling)
        collect(*child, out);
}

// A builder that keeps a copy of what it is handed. Dumping and collecting both happen inside the
// callback, into strings and plain positions, so the records hold no pointer to a node and stay
// usable however long the tree lives.
class RecordingBuilder : public TreeBuilder {
public:
    using TreeBuilder::TreeBuilder;
    std::vector<std::string> trees;
    std::vector<BuiltElement> elements;

protected:
    void built(const MathNode& math) override
    {
        trees.push_back(dump(math));
        collect(math, elements);
    }
};

struct Built {
    // One dump for each math element passed to built, whereas the elements below run on through
    // the whole document without a break between one math element and the next.
    std::vector<std::string> trees;
    std::vector<BuiltElement> elements;
    std::vector<Finding> findings;
};

// Parses with the engine's own reader and builder instead of through FileChecker, because the
// tests need the tree as well as the findings. One builder serves as content, lexical and error
// handler, so it sees the events of all three in the order they occur.
Built build(const std::string& xml)
{
    LintReader reader;
    RecordingBuilder builder(reader);
    reader.setContentHandler(&builder);
    reader.setLexicalHandler(&builder);
    reader.setErrorHandler(&builder);
    // The builder is told of the document before the first event can reach it, and finish is asked
    // for the findings after the parse has ended. The handlers must be in place before the parse
    // too.
    builder.begin("doc.xml");
    reader.parseMemory(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "doc.xml");
    // Members in a braced initialiser are evaluated left to right, so the trees and elements are
    // copied before finish is called.
    Built result{builder.trees, builder.elements, builder.finish()};
    // The builder was declared after the reader and is destroyed before it. Clearing the three
    // handlers leaves the reader without pointers to an object that is already gone.
    reader.setContentHandler(nullptr);
    reader.setLexicalHandler(nullptr);
    reader.setErrorHandler(nullptr);
    return result;
}

// Counts errors and fatal errors for the helpers below, which expect none: their documents are
// meant to be valid. Warnings don't count, so a document that draws one can still be used.
class CountingErrors : public xercesc::ErrorHandler {
public:
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException&) override { ++count; }
    void fatalError(const xercesc::SAXParseException&) override { ++count; }
    void resetErrors() override {}
    int count = 0;
};

// The DOM side of the comparison, written to give the same text as the dump of a MathNode for the
// same content. Any change to letters, "=" or brackets has to be made in both functions.
std::string dump(const xercesc::DOMNode& node)
{
    std::string out;
    switch (node.getNodeType()) {
    case xercesc::DOMNode::ELEMENT_NODE:
        out = "E" + utf8(node.getNodeName());
        break;
    case xercesc::DOMNode::TEXT_NODE:
        out = "T=" + utf8(node.getNodeValue());
        break;
    case xercesc::DOMNode::CDATA_SECTION_NODE:
        out = "C=" + utf8(node.getNodeValue());
        break;
    case xercesc::DOMNode::COMMENT_NODE:
        out = "M=" + utf8(node.getNodeValue());
        break;
    case xercesc::DOMNode::PROCESSING_INSTRUCTION_NODE:
        out = "P" + utf8(node.getNodeName()) + "=" + utf8(node.getNodeValue());
        break;
    default:
        // A kind that the engine's tree has no letter for. Marking it, instead of skipping it,
        // makes the comparison fail visibly if the DOM tree ever holds such a node; its children
        // are still dumped.
        out = "?";
    }
    out += "[";
    for (const xercesc::DOMNode* child = node.getFirstChild(); child != nullptr; child = child->getNextSibling())
        out += dump(*child);
    return out + "]";
}

bool isMath(const xercesc::DOMNode* node)
{
    // Matching on namespace and local name accepts m:math under any prefix and turns away a math
    // element in urn:other. The type is tested first because the walk up through the parents also
    // reaches the document node.
    return node->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
           xercesc::XMLString::equals(node->getNamespaceURI(), tarnwick::kMathMLNamespace) &&
           xercesc::XMLString::equals(node->getLocalName(), u"math");
}

// The outermost math elements as the DOM parser of tarnwick presents them.
std::vector<std::string> domTrees(const std::string& xml)
{
    // The document belongs to this parser and goes with it, so the trees are returned as strings,
    // not as nodes.
    tarnwick::LimitedDOMParser parser;
    CountingErrors errors;
    parser.setErrorHandler(&errors);
    parser.parseMemory(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "doc.xml");
    EXPECT_EQ(errors.count, 0) << xml;
    std::vector<std::string> trees;
    // The list holds math elements at any depth in document order, including those inside other
    // math elements. The ancestor walk below weeds these out.
    xercesc::DOMNodeList* list = parser.getDocument()->getElementsByTagNameNS(tarnwick::kMathMLNamespace, u"math");
    for (XMLSize_t i = 0; i < list->getLength(); ++i) {
        bool nested = false;
        // The walk goes up to the document node, so any distance between inner and outer math is
        // covered. In the nested_math case the list has two entries; the second is dropped because
        // the dump of the first already contains it.
        for (const xercesc::DOMNode* up = list->item(i)->getParentNode(); up != nullptr; up = up->getParentNode())
            nested = nested || isMath(up);
        if (!nested)
            trees.push_back(dump(*list->item(i)));
    }
    return trees;
}

// tarnwick's verdict on a document held in memory: the message of its first failure, or "".
std::string domVerdict(const std::string& xml)
{
    tarnwick::LimitedDOMParser parser;
    CountingErrors errors;
    parser.setErrorHandler(&errors);
    parser.parseMemory(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "doc.xml");
    EXPECT_EQ(errors.count, 0) << xml;
    std::ostringstream out, err;
    checkDocument(parser.getDocument(), out, err);
    const std::string report = err.str();
    // The verdict is cut out of the text that checkDocument writes for people, so this lead must
    // match the report letter for letter. If the wording changed, a failing document would look
    // like one that passes.
    const std::string lead = "  Message: ";
    const std::size_t at = report.find(lead);
    // The message runs from behind the lead to the end of its line. With the lead at 10 and the
    // line end at 30, the 11 characters of the lead put the start at 21 and the length at 30 - 10
    // - 11 = 9. Without a line end the length becomes huge, and substr cuts it to what is left.
    return at == std::string::npos ? "" : report.substr(at + lead.size(), report.find('\n', at) - at - lead.size());
}

// A new checker for each call, with default limits and profile, so no test sees what an earlier
// document left behind. Tests that need other settings, or that reuse a checker on purpose, create
// their own.
std::vector<Finding> lint(const std::string& xml)
{
    FileChecker checker;
    return checker.checkMemory(xml.data(), xml.size(), "doc.xml", "doc.xml");
}

// One line per finding with place, rule, message and path. It serves as failure output, and the
// thread test compares these texts whole, so a difference in any of those parts shows up there.
std::string summary(const std::vector<Finding>& findings)
{
    std::ostringstream out;
    for (const Finding& f : findings)
        out << f.at.line << ":" << f.at.column << " [" << f.rule << "] " << f.message << " " << f.path << "\n";
    return out.str();
}

// ---- the tree reads as the DOM parser's ----

struct TreeCase {
    // The names become part of the test names, so they must be unique within a suite and consist
    // of letters, digits and underscores.
    const char* name;
    std::string xml;
};

// Keeps the parameter readable in the test output: the short name instead of the raw bytes of the
// struct. The case structs further down have the same function for the same reason.
void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class SameAsDom : public ::testing::TestWithParam<TreeCase> {};

TEST_P(SameAsDom, TreeAndVerdict)
{
    const std::string& xml = GetParam().xml;
    const Built built = build(xml);
    // Comparing the whole vectors checks the number and order of the outermost math elements as
    // well as their content.
    EXPECT_EQ(built.trees, domTrees(xml));
    // Where merging decides the verdict, both programs must come to the same one.
    const std::string verdict = domVerdict(xml);
    // An empty verdict means that tarnwick accepts the document, and then there may be no finding
    // at all. Otherwise just the first finding is compared, because the engine goes on after a
    // failure while the verdict holds the first message alone. The test for emptiness guards the
    // call of front.
    if (verdict.empty())
        EXPECT_TRUE(built.findings.empty()) << summary(built.findings);
    else
        EXPECT_TRUE(!built.findings.empty() && built.findings.front().message == verdict)
            << "tarnwick: " << verdict << "\nlint:\n"
            << summary(built.findings);
}

// Declares what the documents below use: a DTD means validation.
const std::string kEntities = "<!DOCTYPE m [<!ELEMENT m ANY><!ELEMENT math ANY><!ATTLIST math xmlns CDATA #IMPLIED>"
                              "<!ELEMENT apply ANY><!ELEMENT eq EMPTY><!ELEMENT ci ANY><!ELEMENT cn ANY>"
                              "<!ENTITY two '2'><!ENTITY pair '&two;&two;'><!ENTITY blank ' '>"
                              "<!ENTITY id '<ci>x</ci>'><!ENTITY note '<!--n-->'><!ENTITY cd '<![CDATA[9]]>'>]>";

// The entity cases turn on how character data is joined: 1&two;3 reads as 123, &pair;.&pair; as
// 22.22 and a&blank;b as "a b", whereas a comment or CDATA section between digits stays a node of
// its own. In ignorable_white_space_kept the content models make the white space ignorable, and
// the namespace comes from a fixed attribute default in the DTD instead of the start tag.
INSTANTIATE_TEST_SUITE_P(
    Documents, SameAsDom,
    ::testing::Values(
        TreeCase{"entity_inside_number",
                 kEntities + "<m>" + kMath + "<apply><eq/><ci>a</ci><cn>1&two;3</cn></apply></math></m>"},
        TreeCase{"nested_entities",
                 kEntities + "<m>" + kMath + "<apply><eq/><ci>a</ci><cn>&pair;.&pair;</cn></apply></math></m>"},
        TreeCase{"entity_blank_in_identifier",
                 kEntities + "<m>" + kMath + "<apply><eq/><ci>a&blank;b</ci><cn>1</cn></apply></math></m>"},
        TreeCase{"entity_holding_an_element",
                 kEntities + "<m>" + kMath + "<apply><eq/>&id;<cn>1</cn></apply></math></m>"},
        TreeCase{"entity_holding_a_comment",
                 kEntities + "<m>" + kMath + "<apply><eq/><ci>a</ci><cn>1&note;2</cn></apply></math></m>"},
        TreeCase{"entity_holding_cdata",
                 kEntities + "<m>" + kMath + "<apply><eq/><ci>a</ci><cn>1&cd;</cn></apply></math></m>"},
        TreeCase{"character_references", kMath + "<apply><eq/><ci>&#x61;&#98;</ci><cn>&#49;&amp;</cn></apply></math>"},
        TreeCase{"comment_splits_number", kMath + "<apply><eq/><ci>a</ci><cn>1<!-- c -->2</cn></apply></math>"},
        TreeCase{"cdata_splits_number", kMath + "<apply><eq/><ci>a</ci><cn>1<![CDATA[2]]>3</cn></apply></math>"},
        TreeCase{"empty_cdata", kMath + "<apply><eq/><ci>a</ci><cn><![CDATA[]]>1</cn></apply></math>"},
        TreeCase{"cdata_with_markup", kMath + "<apply><eq/><ci>a</ci><cn><![CDATA[<cn>1</cn>]]></cn></apply></math>"},
        TreeCase{"processing_instruction_in_identifier",
                 kMath + "<apply><eq/><ci>a<?tool keep?>b</ci><cn>1</cn></apply></math>"},
        TreeCase{"processing_instruction_without_data",
                 kMath + "<?tool?><apply><eq/><ci>a</ci><cn>1</cn></apply></math>"},
        TreeCase{"line_ends_normalised", kMath + "\r\n<apply><eq/>\r<ci>a\r\nb</ci><cn>1</cn></apply>\r\n</math>"},
        TreeCase{"non_ascii_text", kMath + "<apply><eq/><ci>\xC3\xA9\xF0\x9F\x98\x80</ci><cn>1</cn></apply></math>"},
        TreeCase{"ignorable_white_space_kept",
                 "<!DOCTYPE m:math [<!ELEMENT m:math (m:apply)*><!ATTLIST m:math xmlns:m CDATA #FIXED "
                 "'http://www.w3.org/1998/Math/MathML'><!ELEMENT m:apply (m:eq,m:ci,m:cn)>"
                 "<!ELEMENT m:eq EMPTY><!ELEMENT m:ci (#PCDATA)><!ELEMENT m:cn (#PCDATA)>]>\n"
                 "<m:math>\n  <m:apply>\n    <m:eq/>  <m:ci>a</m:ci>\n <m:cn>1</m:cn>\n  </m:apply>\n</m:math>"},
        TreeCase{
            "prefixed_names_as_written",
            R"(<m:math xmlns:m="http://www.w3.org/1998/Math/MathML"><m:apply><m:eq/><m:ci>a</m:ci><m:cn>1</m:cn></m:apply></m:math>)"},
        TreeCase{"nested_math", kMath + "<apply><eq/><ci>a</ci><cn>1</cn></apply><semantics>" + kMath +
                                    "<apply><eq/><ci>b</ci><cn>x</cn></apply></math></semantics>"
                                    "<apply><eq/><ci>c</ci></apply></math>"},
        TreeCase{"math_in_other_namespace_is_plain",
                 "<r>" + kMath +
                     "<math xmlns='urn:other'><apply/></math><apply><eq/><ci>a</ci><cn>1</cn></apply></math></r>"},
        TreeCase{"several_outermost", "<r>" + kMath + "<apply><eq/><ci>a</ci><cn>1</cn></apply></math>" + kMath +
                                          "<apply><eq/><ci>b</ci><cn>2,5</cn></apply></math></r>"}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// ---- every element sits where its start tag begins ----

struct PlaceCase {
    const char* name;
    std::string xml;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

// Takes a document and checks the place of each element collected from it. The cases vary what
// stands before and between the start tags, since that is what can throw a computed place off.
class StartTags : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StartTags, EveryElementAtItsLessThanSign)
{
    const std::string& xml = GetParam().xml;
    // The text is converted once, so that offsets, places and names are all compared in UTF-16
    // units.
    const std::u16string text = fromUtf8(xml);
    const Built built = build(xml);
    // Without this the loop below would have nothing to check, and a document that yields no math
    // element would pass.
    ASSERT_FALSE(built.elements.empty());
    // Each element's position, counted in the parser's units, is its start tag's '<' and name,
    // and they come in document order.
    const LineIndex lines(text);
    std::size_t previous = 0;
    for (const BuiltElement& element : built.elements) {
        const std::size_t at = lines.offsetOf(element.at);
        EXPECT_TRUE(startTagAt(text, at, fromUtf8(element.name)))
            << element.name << " at " << element.at.line << ":" << element.at.column << " in\n"
            << xml;
        // A place outside the text gives npos. The check above deals with that, and the order
        // check lets it through and keeps the old bound, so one bad place doesn't make the
        // elements after it fail as well.
        EXPECT_TRUE(at == std::u16string::npos || at >= previous) << element.name;
        // The next element must start at least one unit further on. Two elements both placed at
        // offset 3 would fail, since the bound after the first is 4.
        previous = at == std::u16string::npos ? previous : at + 1;
    }
}

// The prolog cases hide '>' and "]>" in comments, processing instructions, an entity value and an
// attribute default, where a search for the next such character would stop too early. The others
// put line breaks inside tags, mix CR, LF and CRLF, or place references and characters of several
// bytes in front of an element.
INSTANTIATE_TEST_SUITE_P(
    Documents, StartTags,
    ::testing::Values(
        PlaceCase{"one_line", "<r>" + kMath + "<apply><eq/><ci>a</ci><cn>1</cn></apply></math></r>"},
        PlaceCase{"start_tags_over_lines",
                  "<r>\n  <math\n    xmlns=\"http://www.w3.org/1998/Math/MathML\"\n  >\n    <apply\n><eq\n/>"
                  "<ci\n      id=\"a\"\n      class=\"b\">a</ci>\n\t<cn>1</cn></apply></math></r>"},
        PlaceCase{"root_math_after_declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n   " + kMath +
                                                     "<apply><eq/><ci>a</ci><cn>1</cn></apply></math>"},
        PlaceCase{"root_math_alone", kMath + "<apply><eq/><ci>a</ci><cn>1</cn></apply></math>"},
        PlaceCase{"root_math_after_prolog",
                  "<?xml version='1.0'?>\r\n<!-- a <comment> -->\n<?pi x > y?>\n<!DOCTYPE math [\n"
                  "  <!ENTITY gt2 \"]>\"> <!-- ]> --> <?p ]>?>\n  <!ATTLIST math a CDATA '>'>\n]  >\n\n  \t" +
                      kMath + "<apply><eq/><ci>a</ci><cn>1</cn></apply></math>\n<!-- after -->"},
        PlaceCase{"root_math_after_doctype_without_space",
                  "<!DOCTYPE math [<!ELEMENT math ANY>]>" + kMath + "<apply/></math>"},
        PlaceCase{"root_math_after_non_ascii_comment",
                  "<!-- \xC3\xA9\xF0\x9F\x98\x80 -->\n  <!--\xE2\x82\xAC-->" + kMath + "<apply/></math>"},
        PlaceCase{"root_math_after_bom", "\xEF\xBB\xBF\n" + kMath + "<apply/></math>"},
        PlaceCase{"after_comments_pis_and_cdata", "<r><!-- x -->" + kMath +
                                                      "<!--y--><apply><?p?><eq/><![CDATA[<c]]><ci>a</ci></apply>"
                                                      "<?q\n?><apply/></math></r>"},
        PlaceCase{"after_non_ascii_text", "<r>\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC" + kMath +
                                              "<apply><ci>\xF0\x9F\x98\x80</ci><cn>\xC3\xA9</cn>"
                                              "</apply></math></r>"},
        PlaceCase{"after_references", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;" + kMath +
                                          "&lt;<apply>&#x20AC;&e;<ci>&e;</ci>&amp;<cn/></apply></math></r>"},
        PlaceCase{"crlf_and_cr_line_ends",
                  "<r>\r\n" + kMath + "\r<apply>\r\n\r\n<ci>a</ci>\r<cn>1</cn></apply></math></r>"},
        PlaceCase{"nested_math", "<r>" + kMath + "<apply/>\n  " + kMath + "\n<apply/></math></math></r>"},
        PlaceCase{
            "prefixed",
            "<r xmlns:m=\"http://www.w3.org/1998/Math/MathML\">\n <m:math><m:apply><m:eq/></m:apply></m:math></r>"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Columns count UTF-16 units, as the parser's own reports do: one for U+00E9, two for U+1F600.
TEST(Positions, ColumnsCountAsTheParserCounts)
{
    // Three units for "<r>", one for U+00E9 and two for U+1F600 make six, so whatever follows
    // starts at column 7. Counted in bytes it would be column 10.
    const std::string prefix = "<r>\xC3\xA9\xF0\x9F\x98\x80";
    const Built element = build(prefix + kMath + "<apply/></math></r>");
    ASSERT_FALSE(element.elements.empty());
    EXPECT_EQ(element.elements.front().at, (Position{1, 7}));
    // The parser places a stray '&' at the same units.
    const std::vector<Finding> error = lint(prefix + "& </r>");
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.front().rule, "xml-fatal");
    EXPECT_EQ(error.front().at.line, 1u);
    // The range allows for the parser naming either the '&' itself at column 7 or the character
    // just after it.
    EXPECT_GE(error.front().at.column, 7u);
    EXPECT_LE(error.front().at.column, 8u);
}

TEST(Positions, RootMathInOtherEncodings)
{
    // UTF-16 little-endian with a byte order mark, and ISO-8859-1 with a non-ASCII comment.
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!-- \u00e9\U0001F600 -->\n  "
                                u"<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply/></math>";
    // The byte order mark comes first, then each unit with its low byte before its high byte.
    // Appending single characters keeps the zero bytes that every ASCII character has in this
    // encoding.
    std::string utf16 = "\xFF\xFE";
    for (const char16_t unit : text) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    const Built wide = build(utf16);
    ASSERT_EQ(wide.elements.size(), 2u);
    // The math element is on the third line behind two spaces. U+1F600 in the comment above it
    // takes a surrogate pair, but the line break starts the column count afresh.
    EXPECT_EQ(wide.elements[0].at, (Position{3, 3}));
    EXPECT_EQ(wide.elements[1].at, positionOf(text, text.find(u"<apply")));

    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!--\xE9\xE9\xE9-->" + kMath + "</math>";
    const Built narrow = build(latin1);
    ASSERT_EQ(narrow.elements.size(), 1u);
    // The declaration has 43 characters and the comment 4 + 3 + 3 = 10, so the math element begins
    // at column 54. The three \xE9 bytes are one character each in ISO-8859-1 and would be
    // malformed as UTF-8, so the declared encoding has to be honoured.
    EXPECT_EQ(narrow.elements[0].at, (Position{1, 54}));
}

// ---- findings: paths, rules, places ----

struct PathCase {
    const char* name;
    std::string xml;
    std::string path; // of the first finding
    std::string at;   // anchor text where the offending element begins
    // Counted from 1 and passed on to anchorAt, for an anchor that can't be made unique by
    // lengthening it.
    std::size_t atOccurrence;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, FirstFinding)
{
    const PathCase& c = GetParam();
    const std::vector<Finding> findings = lint(c.xml);
    // Has to be the fatal kind, because front on an empty vector is undefined.
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().path, c.path);
    EXPECT_EQ(findings.front().at, anchorAt(c.xml, c.at, c.atOccurrence));
    EXPECT_EQ(findings.front().file, "doc.xml");
}

// A step's number counts the siblings with the same name as written, whatever their namespace. In
// other_names_do_not_count, the math element in urn:x is math[1], so the second MathML one is
// math[3], while p and q add nothing. In prefixes_as_written, c:math is a different name, and the
// plain math after it is math[1].
INSTANTIATE_TEST_SUITE_P(
    Documents, Paths,
    ::testing::Values(
        PathCase{"same_named_siblings_counted",
                 "<model><component/><component><variable/><variable/>" + kMath +
                     "<apply><eq/><ci>a</ci><cn>1</cn></apply><apply><eq/><ci>b</ci><apply><plus/><cn>1</cn>"
                     "<cn>2;</cn></apply></apply></math></component></model>",
                 "/model[1]/component[2]/math[1]/apply[2]/apply[1]/cn[2]", "<cn>2;", 1},
        PathCase{"other_names_do_not_count",
                 "<doc><p/><math xmlns='urn:x'/>" + kMath + "</math><q/>" + kMath +
                     "<ci>x</ci><apply><eq/><ci>a</ci></apply></math></doc>",
                 "/doc[1]/math[3]/apply[1]", "<apply><eq/><ci>a</ci></apply>", 1},
        PathCase{"prefixes_as_written",
                 "<c:model xmlns:c='urn:c'><c:component>"
                 "<c:math/><math xmlns='http://www.w3.org/1998/Math/MathML'><apply><eq/><ci>a</ci><cn>1!</cn>"
                 "</apply></math></c:component></c:model>",
                 "/c:model[1]/c:component[1]/math[1]/apply[1]/cn[1]", "<cn>", 1},
        PathCase{"root_math", kMath + "<apply><eq/><ci>a</ci><cn>1 2</cn></apply></math>", "/math[1]/apply[1]/cn[1]",
                 "<cn>", 1},
        PathCase{"nested_math",
                 "<r>" + kMath + "<semantics>" + kMath +
                     "<apply><eq/><ci>?</ci><cn>1</cn></apply></math></semantics></math></r>",
                 "/r[1]/math[1]/semantics[1]/math[1]/apply[1]/ci[1]", "<ci>", 1}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// ---- names and values of the document, shortened in paths and messages ----

// 300 bytes, shown as 253 and an ellipsis; 200 two-byte letters after one byte, as 1 + 2 * 126 and an ellipsis.
const std::string kLong(300, 'n');
// The ellipsis takes 3 bytes in UTF-8, so the shortened form is 253 + 3 = 256 bytes. That is as
// long as the longest name the cases below expect to see whole.
const std::string kLongShown = std::string(253, 'n') + "\u2026";
// The count is in letters, and each takes two bytes in UTF-8, so the string is twice as long as
// the argument says.
std::string twoByteLetters(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "\u00e9";
    return text;
}
const std::string kWide = "w" + twoByteLetters(200);
// One byte for the "w" and 252 for the 126 letters come to 253, and the ellipsis makes 256 again.
// The full name has 401 bytes.
const std::string kWideShown = "w" + twoByteLetters(126) + "\u2026";
// The namespace on the root is what makes the documents built on this CellML models under the Auto
// profile. The start tag is left open for the cases to close with </model>.
const std::string kCellml = R"(<model xmlns="http://www.cellml.org/cellml/1.0#" name="m">)";

struct ShownCase {
    const char* name;
    std::string xml;
    tarnwick::lint::Profile profile;
    std::string message; // of the first finding; empty: not compared
    std::string path;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class ShownNames : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownNames, ShortenedInPathsAndMessages)
{
    const ShownCase& c = GetParam();
    FileChecker checker;
    // The profile is set before the document is checked, since it decides which findings come up
    // and so which one is first.
    checker.setProfile(c.profile);
    const std::vector<Finding> findings = checker.checkMemory(c.xml.data(), c.xml.size(), "doc.xml", "doc.xml");
    ASSERT_FALSE(findings.empty());
    // Cases that are about the path alone leave the message empty. The braces keep the macro's own
    // if-else from pairing with this condition.
    if (!c.message.empty()) {
        EXPECT_EQ(findings.front().message, c.message);
    }
    EXPECT_EQ(findings.front().path, c.path);
}

const tarnwick::lint::Profile kCore = tarnwick::lint::Profile::Core;
const tarnwick::lint::Profile kAuto = tarnwick::lint::Profile::Auto;

// The Core cases use made-up element names outside any CellML model. The Auto cases start from a
// CellML root and expect findings about declarations, units and placement. The last one forces the
// CellML profile on a root that is no model. The case fits_whole has a name of exactly 256 bytes,
// which must come through uncut.
INSTANTIATE_TEST_SUITE_P(
    Documents, ShownNames,
    ::testing::Values(
        ShownCase{"ancestor", "<" + kLong + ">" + kMath + "<apply><eq/><ci>a</ci></apply></math></" + kLong + ">",
                  kCore, "", "/" + kLongShown + "[1]/math[1]/apply[1]"},
        ShownCase{"two_byte_letters_cut_whole",
                  "<" + kWide + ">" + kMath + "<apply><eq/><ci>a</ci></apply></math></" + kWide + ">", kCore, "",
                  "/" + kWideShown + "[1]/math[1]/apply[1]"},
        ShownCase{"fits_whole",
                  "<" + kLong.substr(0, 256) + ">" + kMath + "<apply><eq/><ci>a</ci></apply></math></" +
                      kLong.substr(0, 256) + ">",
                  kCore, "", "/" + kLong.substr(0, 256) + "[1]/math[1]/apply[1]"},
        ShownCase{"element_in_math",
                  kMath + "<apply><eq/><ci>a</ci><apply><" + kLong + "/><ci>b</ci></apply></apply></math>", kCore,
                  "Invalid operator \"" + kLongShown + "\"", "/math[1]/apply[1]/apply[1]/" + kLongShown + "[1]"},
        ShownCase{"deep_path_keeps_its_last_steps",
                  [] {
                      // Written as a function called on the spot, because the document is built in
                      // loops: 40 ancestors of 300 bytes each around one failing equation, closed
                      // again in the same number.
                      std::string xml;
                      for (int i = 0; i < 40; ++i)
                          xml += "<" + kLong + ">";
                      xml += kMath + "<apply><eq/><ci>a</ci></apply></math>";
                      for (int i = 0; i < 40; ++i)
                          xml += "</" + kLong + ">";
                      return xml;
                  }(),
                  kCore, "",
                  [] {
                      // A lone ellipsis as the first step stands for the ancestors left out. Each
                      // long step has 1 + 256 + 3 = 260 bytes, so 15 of them with the 17 bytes of
                      // "/math[1]/apply[1]" and the 4 of the lead make 3,921. Only 15 of the 40
                      // ancestors remain, and they are the innermost.
                      std::string path = "/\u2026";
                      for (int i = 0; i < 15; ++i)
                          path += "/" + kLongShown + "[1]";
                      return path + "/math[1]/apply[1]";
                  }()},
        ShownCase{"component_name",
                  kCellml + "<component name=\"" + kWide + "\">" + kMath +
                      "<apply><eq/><ci>v</ci><ci>v</ci></apply></math></component></model>",
                  kAuto, "Variable \"v\" is not declared in component \"" + kWideShown + "\"",
                  "/model[1]/component[1]/math[1]/apply[1]/ci[1]"},
        ShownCase{"variable_name",
                  kCellml + "<component name=\"c\">" + kMath + "<apply><eq/><ci>" + kLong + "</ci><ci>" + kLong +
                      "</ci></apply></math></component></model>",
                  kAuto, "Variable \"" + kLongShown + "\" is not declared in component \"c\"",
                  "/model[1]/component[1]/math[1]/apply[1]/ci[1]"},
        ShownCase{"units_name",
                  kCellml + "<component name=\"" + kLong + "\">" + kMath +
                      "<apply><eq/><ci>v</ci><cn xmlns:c=\"http://www.cellml.org/cellml/1.0#\" c:units=\"" + kWide +
                      "\">1</cn></apply></math><variable name=\"v\" units=\"second\"/></component></model>",
                  kAuto,
                  "Units \"" + kWideShown + "\" are not built in, nor defined in the model or in component \"" +
                      kLongShown + "\"",
                  "/model[1]/component[1]/math[1]/apply[1]/cn[1]"},
        ShownCase{"misplaced_math", kCellml + "<" + kLong + ">" + kMath + "</math></" + kLong + "></model>", kAuto,
                  "Element \"math\" cannot be a child of \"" + kLongShown + "\" in CellML 1.0",
                  "/model[1]/" + kLongShown + "[1]/math[1]"},
        ShownCase{"root_of_no_model", "<" + kLong + "/>", tarnwick::lint::Profile::Cellml,
                  "The document is not a CellML model: its root element \"" + kLongShown +
                      "\" is no model element in the CellML 1.0, 1.1 or 2.0 namespace",
                  "/" + kLongShown + "[1]"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// The parser's own messages quote the document too: as far as 1,024 bytes.
TEST(ShownNames, ParserMessagesAreBounded)
{
    const std::string name(3000, 'e');
    const std::vector<Finding> findings = lint(kMath + "&" + name + ";</math>");
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(findings[0].rule, "xml-fatal");
    EXPECT_LE(findings[0].message.size(), tarnwick::kShownMessageBytes);
    // Looking for 500 letters directly followed by the ellipsis shows that the message was cut
    // inside the long name, not before it, and that a good part of the name is still there to
    // recognise it by.
    EXPECT_NE(findings[0].message.find(std::string(500, 'e') + "\u2026"), std::string::npos) << findings[0].message;
}

TEST(Findings, EveryEquationCheckedAfterAFailingOne)
{
    // The second equation is correct and lies between two failing ones, and a second math element
    // follows. Three findings therefore show that checking resumes both within a math element and
    // after it.
    const std::string xml = "<r>\n" + kMath +
                            "\n<apply><eq/><ci>a</ci><cn>1,5</cn></apply>"
                            "\n<apply><eq/><ci>b</ci><cn>2</cn></apply>"
                            "\n<apply><eq/><ci>c</ci><apply><divide/><cn>1</cn></apply></apply>"
                            "\n</math>\n" +
                            kMath + "<apply><eq/><ci>d!</ci><cn>2</cn></apply></math></r>";
    const std::vector<Finding> findings = lint(xml);
    ASSERT_EQ(findings.size(), 3u) << summary(findings);
    EXPECT_EQ(findings[0].message, "Invalid number in cn argument");
    EXPECT_EQ(findings[0].at, anchorAt(xml, "<cn>1,5"));
    EXPECT_EQ(findings[0].equation, (Position{3, 1}));
    EXPECT_EQ(findings[1].equation, (Position{5, 1}));
    // A divide with one operand is blamed on the operator element, so the path ends in divide and
    // not in the apply around it.
    EXPECT_EQ(findings[1].path, "/r[1]/math[1]/apply[3]/apply[1]/divide[1]");
    EXPECT_EQ(findings[2].path, "/r[1]/math[2]/apply[1]/ci[1]");
    for (const Finding& finding : findings) {
        EXPECT_EQ(finding.severity, tarnwick::lint::Severity::Error);
        // Searching backwards from position 0 can match only at the very start, so this says that
        // the rule doesn't begin with "xml-". That prefix is for problems of the parse, not of the
        // mathematics.
        EXPECT_EQ(finding.rule.rfind("xml-", 0), std::string::npos) << finding.rule;
    }
}

// The outer math element is checked whole before the one nested in it, as tarnwick numbers them.
TEST(Findings, OuterMathBeforeNested)
{
    const std::string xml = "<r>" + kMath + "<semantics>" + kMath +
                            "<apply><eq/><ci>inner!</ci><cn>1</cn></apply></math></semantics>"
                            "<apply><eq/><ci>outer!</ci><cn>1</cn></apply></math></r>";
    const std::vector<Finding> findings = lint(xml);
    // The inner equation comes first in the text, so plain document order would give the findings
    // the other way round. The comparison with the DOM verdict below confirms that tarnwick too
    // fails first on the outer one.
    ASSERT_EQ(findings.size(), 2u) << summary(findings);
    EXPECT_EQ(findings[0].path, "/r[1]/math[1]/apply[1]/ci[1]");
    EXPECT_EQ(findings[1].path, "/r[1]/math[1]/semantics[1]/math[1]/apply[1]/ci[1]");
    EXPECT_EQ(findings[0].message, domVerdict(xml));
}

// ---- the parse's problems ----

// The parse's problems, as the DOM parser reports them to tarnwick's reporter.
class RecordingErrors : public xercesc::ErrorHandler {
public:
    // Dropped, because the engine makes no finding of a warning and the two lists are compared by
    // length and position.
    void warning(const xercesc::SAXParseException&) override {}
    void error(const xercesc::SAXParseException& e) override { record("xml-error", e); }
    void fatalError(const xercesc::SAXParseException& e) override { record("xml-fatal", e); }
    void resetErrors() override {}
    std::vector<Finding> problems;

private:
    void record(const char* rule, const xercesc::SAXParseException& e)
    {
        // Just rule, place and message are filled in, the parts that both sides can be compared
        // on. The parser's wider line and column numbers are narrowed to the 32 bits that Position
        // is built from here.
        Finding finding;
        finding.rule = rule;
        finding.at =
            Position{static_cast<std::uint32_t>(e.getLineNumber()), static_cast<std::uint32_t>(e.getColumnNumber())};
        finding.message = utf8(e.getMessage());
        problems.push_back(finding);
    }
};

struct ProblemCase {
    const char* name;
    std::string xml;
};

void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

class SameProblemsAsDom : public ::testing::TestWithParam<ProblemCase> {};

// Every problem, in order, at the same place with the same text; a limit is xml-limit where the DOM
// parser's reporter only says "fatal".
TEST_P(SameProblemsAsDom, InOrderWithPlaceAndText)
{
    const std::string& xml = GetParam().xml;
    tarnwick::LimitedDOMParser parser;
    RecordingErrors errors;
    parser.setErrorHandler(&errors);
    // Some failures leave the parser as an exception instead of going through the handler. Such an
    // exception is recorded as a fatal problem without a place, so the engine is expected to
    // report the same default Position for it.
    try {
        parser.parseMemory(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "doc.xml");
    } catch (const xercesc::XMLException& e) {
        Finding finding;
        finding.rule = "xml-fatal";
        finding.message = utf8(e.getMessage());
        errors.problems.push_back(finding);
    }
    // Guards the cases themselves: a document without a problem would let the loop below pass
    // without comparing anything.
    ASSERT_FALSE(errors.problems.empty());
    const std::vector<Finding> findings = lint(xml);
    ASSERT_EQ(findings.size(), errors.problems.size()) << summary(findings);
    for (std::size_t i = 0; i < findings.size(); ++i) {
        // The rule names differ on purpose for limits, so xml-limit is mapped back before the
        // comparison. Place and message must still be the same as the DOM parser's.
        const std::string rule = findings[i].rule == "xml-limit" ? "xml-fatal" : findings[i].rule;
        EXPECT_EQ(rule, errors.problems[i].rule);
        EXPECT_EQ(findings[i].at, errors.problems[i].at) << findings[i].message;
        EXPECT_EQ(findings[i].message, errors.problems[i].message);
        // Problems of the parse name a place in the text but no element, so their path is empty.
        EXPECT_EQ(findings[i].path, "");
    }
}

// The cases cover failures before the root, inside it and after it, and validity errors alone or
// followed by a fatal one. The nul_byte text is given with its length of 8, because the string
// would otherwise end at the zero byte. In nesting_limit the 1,001 elements are left unclosed.
INSTANTIATE_TEST_SUITE_P(
    Documents, SameProblemsAsDom,
    ::testing::Values(
        ProblemCase{"mismatched_end_tag", kMath + "<apply><eq/>\n<ci>a</cn></apply></math>"},
        ProblemCase{"unknown_encoding", "<?xml version='1.0' encoding='x-unknown'?><r/>"},
        ProblemCase{"bad_utf8", "<r>\n  <a>\xC3\x28</a></r>"}, ProblemCase{"undefined_entity", "<r>\n&nope;</r>"},
        ProblemCase{"raw_ampersand", "<r>a & b</r>"}, ProblemCase{"duplicate_attribute", "<r a='1' a='2'/>"},
        ProblemCase{"text_after_root", "<r/>\ntext"}, ProblemCase{"no_root", "<?xml version='1.0'?>\n<!-- nothing -->"},
        ProblemCase{"empty", ""}, ProblemCase{"nul_byte", std::string("<r>\0</r>", 8)},
        ProblemCase{"external_dtd_refused", "<!DOCTYPE r SYSTEM 'http://example.invalid/r.dtd'><r/>"},
        ProblemCase{"validity_errors", "<!DOCTYPE r [<!ELEMENT r (a)><!ELEMENT a EMPTY>]>\n<r><b/><a>x</a></r>"},
        ProblemCase{"validity_then_fatal", "<!DOCTYPE r [<!ELEMENT r EMPTY>]>\n<r><x/>\n</y>"},
        ProblemCase{"nesting_limit", repeat("<a>", 1001)}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

TEST(ParseProblems, FatalErrorAloneWithItsPlace)
{
    const std::string xml = kMath + "<apply><eq/><ci>a!</ci>\n  <cn>1</ci></apply></math>";
    const std::vector<Finding> findings = lint(xml);
    // The identifier "a!" on the first line would be a finding in a well-formed document. The
    // fatal error on the next line must leave the parse problem as the one finding.
    ASSERT_EQ(findings.size(), 1u) << summary(findings);
    EXPECT_EQ(findings[0].rule, "xml-fatal");
    EXPECT_EQ(findings[0].message, "expected end of tag 'cn'");
    // On the second line, two spaces, "<cn>", the 1 and "</" fill nine columns, so the wrong name
    // begins at column 10, where the parser reports it.
    EXPECT_EQ(findings[0].at, (Position{2, 10}));
    EXPECT_EQ(findings[0].equation, Position{});
    EXPECT_EQ(findings[0].path, "");
}

TEST(ParseProblems, EveryValidityErrorAndNoContent)
{
    const std::string xml = "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>]>\n<r b='1'>\n" + kMath +
                            "<apply><eq/><ci>a!</ci><cn>1</cn></apply></math>\n<r c='2'/></r>";
    const std::vector<Finding> findings = lint(xml);
    ASSERT_GE(findings.size(), 2u) << summary(findings);
    for (const Finding& finding : findings)
        EXPECT_EQ(finding.rule, "xml-error") << summary(findings);
    EXPECT_EQ(findings.front().at.line, 2u);
    EXPECT_EQ(findings.back().at.line, 4u);
}

TEST(ParseProblems, WarningsAreNoFinding)
{
    // An attribute declared twice draws a warning only; the equation is still checked.
    const std::string xml = "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED><!ATTLIST r a CDATA #IMPLIED>"
                            "<!ATTLIST math xmlns CDATA #IMPLIED><!ELEMENT math ANY><!ELEMENT apply ANY>"
                            "<!ELEMENT eq EMPTY><!ELEMENT ci ANY><!ELEMENT cn ANY>]><r>" +
                            kMath + "<apply><eq/><ci>a!</ci><cn>1</cn></apply></math></r>";
    const std::vector<Finding> findings = lint(xml);
    ASSERT_EQ(findings.size(), 1u) << summary(findings);
    EXPECT_EQ(findings[0].message, "Invalid identifier in ci argument");
}

struct LimitCase {
    const char* name;
    std::string xml;
    // Lower than the parser's own where reaching those would take the sanitizer build minutes.
    tarnwick::ParseLimits limits;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, BecomeXmlLimitAndTheCheckerGoesOn)
{
    // The limits are fixed when the checker is made and hold for both documents, so the second one
    // has to fit within them as well.
    FileChecker checker(GetParam().limits);
    const std::string& xml = GetParam().xml;
    const std::vector<Finding> findings = checker.checkMemory(xml.data(), xml.size(), "doc.xml", "doc.xml");
    ASSERT_EQ(findings.size(), 1u) << summary(findings);
    EXPECT_EQ(findings[0].rule, "xml-limit") << findings[0].message;
    EXPECT_GT(findings[0].at.line, 0u);
    // The same checker reads the next document as if nothing had happened.
    const std::string good = kMath + "<apply><eq/><ci>a!</ci><cn>1</cn></apply></math>";
    const std::vector<Finding> next = checker.checkMemory(good.data(), good.size(), "good.xml", "good.xml");
    ASSERT_EQ(next.size(), 1u) << summary(next);
    EXPECT_EQ(next[0].message, "Invalid identifier in ci argument");
}

// Each level refers ten times to the one below, so l10 stands for ten to the tenth copies of "ha".
// With two characters per innermost entity, a cap of 2,000 expansions is reached after some 4,000
// characters at most, which makes the expansion count the limit that stops it.
std::string laughs()
{
    std::string xml = "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY l0 'ha'>";
    for (int i = 1; i <= 10; ++i)
        xml += "<!ENTITY l" + std::to_string(i) + " '" + repeat("&l" + std::to_string(i - 1) + ";", 10) + "'>";
    return xml + "]><r>&l10;</r>";
}

std::string textBlowUp()
{
    // Few expansions, each of many characters: past the character budget before the expansion count.
    std::string xml = "<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY k '" + repeat("x", 4096) + "'>";
    xml += "<!ENTITY m '" + repeat("&k;", 64) + "'><!ENTITY g '" + repeat("&m;", 64) + "'>]><r>";
    return xml + repeat("&g;", 8) + "</r>";
}

std::string manyAttributes(int count)
{
    std::string element = "<r";
    // The numbered names are all different, so a document of this kind is well-formed and its
    // number of attributes is what stops the parse, not a duplicate.
    for (int i = 0; i < count; ++i)
        element += " a" + std::to_string(i) + "='1'";
    return element + "/>";
}

tarnwick::ParseLimits fewExpansions()
{
    // Just one value is changed from the default, here and in littleText, so that each case runs
    // into the limit it is named after.
    tarnwick::ParseLimits limits;
    limits.maxEntityExpansions = 2000;
    return limits;
}

tarnwick::ParseLimits littleText()
{
    tarnwick::ParseLimits limits;
    limits.characterAllowance = 1 << 16;
    return limits;
}

// The nested elements are closed again, unlike in the nesting_limit case above, so that apart from
// their depth the documents are well-formed. An empty pair of braces stands for the parser's
// default limits.
INSTANTIATE_TEST_SUITE_P(
    Documents, Limits,
    ::testing::Values(
        LimitCase{"nesting", repeat("<a>", 1001) + repeat("</a>", 1001), {}},
        LimitCase{"nesting_inside_math", kMath + repeat("<apply>", 1001) + repeat("</apply>", 1001) + "</math>", {}},
        LimitCase{"attributes", manyAttributes(300), {}}, LimitCase{"entity_expansions", laughs(), fewExpansions()},
        LimitCase{"characters", textBlowUp(), littleText()}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// ---- places inside entities ----

// Declarations for the documents below, which validate as any with a document type declaration.
const std::string kDeclarations = "<!ELEMENT r ANY><!ELEMENT math ANY><!ATTLIST math xmlns CDATA #IMPLIED>"
                                  "<!ELEMENT apply ANY><!ELEMENT eq EMPTY><!ELEMENT ci ANY><!ELEMENT cn ANY>";

// Elements that an internal entity holds have no start tag in the document: they stand at the '&' of the
// reference, the outermost one when entities nest, and so does an equation that an entity holds whole.
TEST(EntityPlaces, ElementsFromInternalEntitiesAtTheOutermostReference)
{
    const std::string xml = "<!DOCTYPE r [" + kDeclarations +
                            "<!ENTITY bad '<cn>1,5</cn>'><!ENTITY outer 'x &bad;'>\n"
                            "<!ENTITY eqn '<apply><eq/><ci>y</ci><cn>2,5</cn></apply>'>]>\n<r>" +
                            kMath +
                            "\n<apply><eq/><ci>x</ci>&bad;</apply>\n<apply><eq/><ci>x</ci> &outer;</apply>\n"
                            "&eqn;<apply><eq/><ci>x</ci><cn>3,5</cn></apply></math></r>";
    // Three of the four failing numbers come from entities: one directly, one through a second
    // entity, and one within a whole equation. The fourth is written in the document itself, after
    // the references.
    const std::vector<Finding> findings = lint(xml);
    ASSERT_EQ(findings.size(), 4u) << summary(findings);
    EXPECT_EQ(findings[0].at, (Position{4, 23})) << "the '&' of &bad;, not past its ';'";
    EXPECT_EQ(findings[0].at, anchorAt(xml, "&bad;</apply>"));
    EXPECT_EQ(findings[0].equation, (Position{4, 1}));
    EXPECT_EQ(findings[1].at, anchorAt(xml, "&outer;"));
    EXPECT_EQ(findings[2].at, anchorAt(xml, "&eqn;"));
    EXPECT_EQ(findings[2].equation, anchorAt(xml, "&eqn;"));
    // The path counts the equation from the entity like any written in the document: it is the
    // third apply of the math element.
    EXPECT_EQ(findings[2].path, "/r[1]/math[1]/apply[3]/cn[1]");
    // After the references, places are the start tags again.
    EXPECT_EQ(findings[3].at, anchorAt(xml, "<cn>3,5"));
    for (const Finding& finding : findings) {
        EXPECT_EQ(finding.file, "doc.xml");
        // An empty source means that the finding lies in the document itself. It is filled in when
        // another file holds the place.
        EXPECT_EQ(finding.source, "");
        EXPECT_EQ(finding.equationFile, "doc.xml");
    }
}

// A problem inside the external DTD is placed in the DTD, named beside the document's displayed path.
TEST(EntityPlaces, ProblemInTheExternalDtdNamesTheDtd)
{
    const std::string dir = scratchDir() + "/dtd";
    ::mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/m.dtd") << "<!-- m.dtd -->\n<!ELEMENT r (math)>\n<!ELEMENT math ANY>\n"
                                     "<!ATTLIST math xmlns CDATA #IMPLIED>\n<!ELEMENT apply ANY junk>\n";
    std::ofstream(dir + "/doc.xml") << "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"m.dtd\">\n<r>\n"
                                    << kMath << "\n<apply><eq/><ci>x</ci><cn>1</cn></apply>\n</math>\n</r>\n";
    FileChecker checker;
    // The first argument is the path to read, the second the one to show. They differ here so that
    // the test can tell which of them a finding was built from.
    std::vector<Finding> findings = checker.check(dir + "/doc.xml", "shown/doc.xml");
    ASSERT_EQ(findings.size(), 1u) << summary(findings);
    EXPECT_EQ(findings[0].rule, "xml-fatal");
    // The DTD's name is joined to the directory of the displayed path, while source keeps the path
    // at which the DTD can really be opened.
    EXPECT_EQ(findings[0].file, "shown/m.dtd");
    EXPECT_EQ(findings[0].source, dir + "/m.dtd");
    EXPECT_EQ(findings[0].at, (Position{5, 21}));
    // Without a directory in the displayed path, the DTD's name alone.
    findings = checker.check(dir + "/doc.xml", "doc.xml");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].file, "m.dtd");
    // A problem in the document itself keeps the document's name.
    std::ofstream(dir + "/m.dtd") << "<!ELEMENT r (math)>\n<!ELEMENT math ANY>\n<!ATTLIST math xmlns CDATA #IMPLIED>\n";
    // The rewritten DTD parses, but it declares neither apply nor eq, ci or cn. The first problem
    // thus moves from the DTD to the document and becomes a validity error instead of a fatal one.
    findings = checker.check(dir + "/doc.xml", "shown/doc.xml");
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].rule, "xml-error");
    EXPECT_EQ(findings[0].file, "shown/doc.xml");
    EXPECT_EQ(findings[0].source, "");
}

// An element that an external entity holds is placed in the entity's file; its equation, path and the elements
// after the reference stay the document's. An internal entity referenced in the entity file points there.
TEST(EntityPlaces, ElementsFromAnExternalEntityInItsFile)
{
    const std::string dir = scratchDir() + "/ext";
    ::mkdir(dir.c_str(), 0700);
    ::mkdir((dir + "/parts").c_str(), 0700);
    std::ofstream(dir + "/parts/rhs.ent") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- rhs -->\n\n  "
                                             "<cn>1,5</cn>\n";
    std::ofstream(dir + "/parts/eqn.ent") << "<apply><eq/><ci>y</ci>\n  &bad;</apply>";
    // The entity bad is declared here in the document but referenced inside eqn.ent. That lets the
    // test tell the file of the reference from the file of the declaration.
    const std::string document =
        "<!DOCTYPE r [" + kDeclarations +
        "<!ENTITY rhs SYSTEM 'parts/rhs.ent'><!ENTITY eqn SYSTEM 'parts/eqn.ent'>\n"
        "<!ENTITY bad '<cn>2,5</cn>'>]>\n<r>" +
        kMath + "\n<apply><eq/><ci>x</ci>&rhs;</apply>&eqn;\n<apply><eq/><ci>z</ci><cn>3,5</cn></apply></math></r>";
    std::ofstream(dir + "/doc.xml") << document;
    FileChecker checker;
    const std::vector<Finding> findings = checker.check(dir + "/doc.xml", "models/doc.xml");
    ASSERT_EQ(findings.size(), 3u) << summary(findings);
    EXPECT_EQ(findings[0].file, "models/parts/rhs.ent");
    EXPECT_EQ(findings[0].source, dir + "/parts/rhs.ent");
    EXPECT_EQ(findings[0].at, (Position{4, 3}));
    EXPECT_EQ(findings[0].path, "/r[1]/math[1]/apply[1]/cn[1]");
    // The equation starts in the document although the failing cn is in rhs.ent, so a finding's
    // file and its equation's file can differ. For the second finding, both are the entity file.
    EXPECT_EQ(findings[0].equationFile, "models/doc.xml");
    EXPECT_EQ(findings[0].equationSource, "");
    EXPECT_EQ(findings[0].equation, (Position{4, 1}));

    EXPECT_EQ(findings[1].file, "models/parts/eqn.ent");
    EXPECT_EQ(findings[1].at, (Position{2, 3})) << "the '&' of &bad; in the entity file";
    EXPECT_EQ(findings[1].equationFile, "models/parts/eqn.ent");
    EXPECT_EQ(findings[1].equationSource, dir + "/parts/eqn.ent");
    EXPECT_EQ(findings[1].equation, (Position{1, 1}));

    EXPECT_EQ(findings[2].file, "models/doc.xml");
    EXPECT_EQ(findings[2].source, "");
    EXPECT_EQ(findings[2].at, anchorAt(document, "<cn>3,5"));
    EXPECT_EQ(findings[2].equation, anchorAt(document, "<apply><eq/><ci>z"));
}

// Many findings in one large math element that an external entity holds: each in the entity's file, in order.
TEST(EntityPlaces, ManyFindingsFromALargeEntity)
{
    const std::string dir = scratchDir() + "/large";
    ::mkdir(dir.c_str(), 0700);
    constexpr int kEquations = 5000;
    {
        // The block around the stream closes it, so the entity is completely on disk before the
        // checker opens it.
        std::ofstream entity(dir + "/body.ent");
        for (int i = 0; i < kEquations; ++i)
            entity << "<apply><eq/><ci>x</ci><cn>" << i << ",5</cn></apply>\n";
    }
    std::ofstream(dir + "/doc.xml") << "<!DOCTYPE r [" << kDeclarations << "<!ENTITY body SYSTEM 'body.ent'>]>\n<r>"
                                    << kMath << "&body;<apply><eq/><ci>y</ci><cn>,</cn></apply></math></r>";
    FileChecker checker;
    const std::vector<Finding> findings = checker.check(dir + "/doc.xml", "doc.xml");
    // One finding for each equation in the entity and one more for the equation that the document
    // adds after the reference.
    ASSERT_EQ(findings.size(), static_cast<std::size_t>(kEquations + 1));
    for (int i = 0; i < kEquations; ++i) {
        const Finding& finding = findings[static_cast<std::size_t>(i)];
        ASSERT_EQ(finding.file, "body.ent") << i;
        // Line i + 1 holds equation i, and the text before the cn is the same 22 characters on
        // each line, so the column is 23 throughout. The fatal assertions stop at the first
        // mismatch instead of repeating it thousands of times.
        ASSERT_EQ(finding.at, (Position{static_cast<std::uint32_t>(i + 1), 23})) << i;
        ASSERT_EQ(finding.equationFile, "body.ent") << i;
        ASSERT_EQ(finding.equation, (Position{static_cast<std::uint32_t>(i + 1), 1})) << i;
    }
    EXPECT_EQ(findings.back().file, "doc.xml");
    EXPECT_EQ(findings.back().equationFile, "doc.xml");
}

// ---- files that cannot be read ----

TEST(Files, UnreadablePathsAreIoErrors)
{
    FileChecker checker;
    const std::string missing = scratchDir() + "/missing.xml";
    std::vector<Finding> findings = checker.check(missing, "shown/missing.xml");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "io-error");
    EXPECT_EQ(findings[0].file, "shown/missing.xml");
    // The message quotes the displayed path, not the one that was opened, followed by the system's
    // text for the error.
    EXPECT_EQ(findings[0].message, "cannot read \"shown/missing.xml\": No such file or directory");
    EXPECT_EQ(findings[0].at, Position{});

    findings = checker.check(scratchDir(), "dir");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, "cannot read \"dir\": Is a directory");

    // File permissions don't hold back root, who could read the file even with mode 0, so the case
    // is left out there.
    if (::geteuid() != 0) {
        const std::string secret = writeFile("secret.xml", "<r/>");
        ::chmod(secret.c_str(), 0);
        findings = checker.check(secret, "secret.xml");
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].message, "cannot read \"secret.xml\": Permission denied");
    }

    // A readable file after them.
    const std::string good = writeFile("good.xml", kMath + "<apply><eq/><ci>a!</ci><cn>1</cn></apply></math>");
    findings = checker.check(good, "good.xml");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].file, "good.xml");
    EXPECT_EQ(findings[0].at, (Position{1, 62}));
}

// A named pipe is read once, by the parser: opening it beforehand would let the writer go.
TEST(Files, NamedPipeIsReadByTheParser)
{
    const std::string fifo = scratchDir() + "/pipe.xml";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing blocks until someone opens it for reading. The writer therefore
    // needs a thread of its own, or the test would wait for itself before the checker got to run.
    std::thread writer([&] { std::ofstream(fifo) << kMath << "<apply><eq/><ci>a!</ci><cn>1</cn></apply></math>"; });
    FileChecker checker;
    const std::vector<Finding> findings = checker.check(fifo, "pipe.xml");
    // The join comes before the assertions. A failing ASSERT returns from the test at once, and
    // destroying a thread that is still joinable ends the whole program.
    writer.join();
    ::unlink(fifo.c_str());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].rule, "ci-token");
}

// Standard input replaced by `path` (a file or a directory) while `body` runs.
template <typename Body>
void withStdin(const std::string& path, Body body)
{
    // Opening for reading works for a directory too; the failure comes with the first read, which
    // is the case the second use below is after.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return;
    }
    // The duplicate keeps the original standard input open while descriptor 0 points elsewhere, so
    // that it can be put back. The file's own descriptor can be closed straight away, as
    // descriptor 0 now refers to the same open file.
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    // An ASSERT that fails in the body returns from the lambda alone, so standard input is still
    // restored below.
    body();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
}

TEST(Files, StandardInput)
{
    FileChecker checker;
    const std::string file =
        writeFile("stdin.xml", "<r>\n" + kMath + "<apply><eq/><ci>a</ci><cn>x</cn></apply></math></r>");
    withStdin(file, [&] {
        const std::vector<Finding> findings = checker.check("-", "<stdin>");
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].file, "<stdin>");
        EXPECT_EQ(findings[0].message, "Invalid number in cn argument");
        EXPECT_EQ(findings[0].at, (Position{2, 72}));
    });
    withStdin(scratchDir(), [&] {
        const std::vector<Finding> findings = checker.check("-", "<stdin>");
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].rule, "io-error");
        EXPECT_EQ(findings[0].message, "cannot read \"<stdin>\": Is a directory");
    });
}

// ---- one checker per thread ----

// Checkers on several threads at once find what one finds alone: they share nothing.
TEST(Threads, CheckersShareNothing)
{
    std::vector<std::string> documents;
    documents.reserve(9);
    // The number of line breaks and the identifier differ from document to document, so mixed-up
    // results would show in the text. The odd ones hold the bad number 1,5 and the even ones pass.
    // The ninth document, added after the loop, runs into the nesting limit.
    for (int i = 0; i < 8; ++i) {
        documents.push_back("<r>" + repeat("\n", i) + kMath + "<apply><eq/><ci>x" + std::to_string(i) + "</ci><cn>" +
                            (i % 2 == 0 ? "1" : "1,5") + "</cn></apply></math></r>");
    }
    documents.push_back(repeat("<a>", 1001));
    const auto run = [&](FileChecker& checker) {
        std::string all;
        for (const std::string& xml : documents)
            all += summary(checker.checkMemory(xml.data(), xml.size(), "doc.xml", "doc.xml"));
        return all;
    };
    FileChecker alone;
    const std::string expected = run(alone);
    // Created at full size before a thread starts. Each thread appends to its own string through a
    // reference, which stays valid because the vector isn't resized while they run.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    threads.reserve(results.size());
    for (std::string& result : results) {
        threads.emplace_back([&] {
            FileChecker checker;
            // Several rounds with one checker also show that nothing carries over from one pass to
            // the next, even though each pass ends with a document that breaks a limit.
            for (int round = 0; round < 5; ++round)
                result += run(checker);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, repeat(expected, 5));
}

// ---- memory follows the largest math element ----

TEST(Memory, LongStreamKeepsTheTreeSmall)
{
    FileChecker checker;
    const std::string one = kMath + "<apply><eq/><ci>x</ci><apply><plus/><cn>1</cn><ci>y</ci></apply></apply></math>\n";
    const std::string small = "<r>" + one + "</r>";
    ASSERT_TRUE(checker.checkMemory(small.data(), small.size(), "small.xml", "small.xml").empty());
    // The mark to compare with, taken after a document with a single small math element. It must
    // be above zero, or the equality at the end would say nothing.
    const std::size_t reserved = checker.treeBytesReserved();
    ASSERT_GT(reserved, 0u);

    // 100,000 equations in 50,000 math elements, the last one failing.
    std::string stream = "<r>" + repeat(kMath + "<apply><eq/><ci>x</ci><cn>1</cn></apply>"
                                                "<apply><eq/><ci>y</ci><cn>2</cn></apply></math>\n",
                                        49999);
    stream += kMath + "<apply><eq/><ci>x</ci><cn>1</cn></apply><apply><eq/><ci>y</ci><cn>2,e</cn></apply></math></r>";
    const std::vector<Finding> findings = checker.checkMemory(stream.data(), stream.size(), "big.xml", "big.xml");
    ASSERT_EQ(findings.size(), 1u) << summary(findings);
    EXPECT_EQ(findings[0].path, "/r[1]/math[50000]/apply[2]/cn[1]");
    EXPECT_EQ(findings[0].at.line, 50000u);
    // Equality, not just a bound: fifty thousand math elements may not add to what the first small
    // document reserved, so the storage has to be reused from one math element to the next.
    EXPECT_EQ(checker.treeBytesReserved(), reserved);
}

// ---- the prolog scan on its own ----

TEST(RootStartTag, RefusesWhatItCannotRead)
{
    Position at;
    // The place is passed by reference and shared by the calls below, so it is compared only right
    // after a call that returned true.
    const auto find = [&](const std::string& bytes) {
        return tarnwick::lint::findRootStartTag(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), at);
    };
    EXPECT_TRUE(find(" \n<r/>"));
    EXPECT_EQ(at, (Position{2, 1}));
    EXPECT_FALSE(find("<!-- never closed"));
    EXPECT_FALSE(find("<?xml version='1.0' encoding='Shift_JIS'?><r/>"));
    // The length is given because a plain literal would end at the first zero byte and leave an
    // empty string, which is the last case below.
    EXPECT_FALSE(find(std::string("\0\0\0<", 4)));
    EXPECT_FALSE(find("x<r/>"));
    EXPECT_FALSE(find(""));
}

} // namespace
