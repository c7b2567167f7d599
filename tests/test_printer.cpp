// Unit tests of the DOM printer.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <xercesc/dom/DOMDocumentFragment.hpp>
#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>

#include "DOMPrinter.hpp"
#include "XmlFixture.hpp"

using tarnwick::testing::XmlTest;
using xercesc::DOMNode;

namespace {

// Swaps a standard stream's buffer for a string buffer while it lives.
class Capture {
public:
    explicit Capture(std::ostream& stream) : fStream(stream), fSaved(stream.rdbuf(fBuffer.rdbuf())) {}
    ~Capture() { fStream.rdbuf(fSaved); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::string text() const { return fBuffer.str(); }

private:
    std::ostringstream fBuffer;
    std::ostream& fStream;
    std::streambuf* fSaved;
};

// A printer that writes to memory.
class MemoryPrinter {
public:
    MemoryPrinter() : MemoryPrinter(std::make_unique<xercesc::MemBufFormatTarget>()) {}
    DOMPrinter& printer() { return fPrinter; }
    // What one call of print writes for `node`.
    std::string print(const DOMNode* node)
    {
        fBuffer->reset();
        fPrinter.print(node);
        return std::string(reinterpret_cast<const char*>(fBuffer->getRawBuffer()), fBuffer->getLen());
    }

private:
    // The printer owns the target; the buffer pointer is a view of it.
    explicit MemoryPrinter(std::unique_ptr<xercesc::MemBufFormatTarget> target)
        : fBuffer(target.get()), fPrinter(std::move(target))
    {}
    xercesc::MemBufFormatTarget* fBuffer;
    DOMPrinter fPrinter;
};

class PrinterTest : public XmlTest {
protected:
    static std::string print(const DOMNode* node) { return MemoryPrinter().print(node); }
};

struct PrintCase {
    const char* xml;
    const char* expected; // print's output for the document element
};

void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.xml; }

class ElementOutput : public PrinterTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(ElementOutput, WritesSubtreeExactly)
{
    const PrintCase& c = GetParam();
    const DOMNode* root = parse(c.xml);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(print(root), c.expected);
}

const PrintCase kElementCases[] = {
    {"<cn>1</cn>", "<cn>1</cn>\n"},
    // Empty-element form only when there is no child at all.
    {"<a></a>", "<a/>\n"},
    {"<a> </a>", "<a> </a>\n"},
    // Everything stays where it stood; no indentation or line breaks are added.
    {"<a>x<b/> <!--c--><?p d?><c><d/></c></a>", "<a>x<b/> <!--c--><?p d?><c><d/></c></a>\n"},
    {"<a>\n  <b/>\n</a>", "<a>\n  <b/>\n</a>\n"},
    // Text escapes & and < only.
    {"<a>a&lt;&amp;&gt;b\"'</a>", "<a>a&lt;&amp;>b\"'</a>\n"},
    {"<a>&amp;lt;</a>", "<a>&amp;lt;</a>\n"},
    {"<a>&#9;x&#13;&#10;</a>", "<a>\tx\r\n</a>\n"},
    // Attribute values escape &, < and " only; tab, LF and CR go through unchanged.
    {"<a v=\"x&quot;y'z&gt;&amp;&lt;\"/>", "<a v=\"x&quot;y'z>&amp;&lt;\"/>\n"},
    {"<a v='\"'/>", "<a v=\"&quot;\"/>\n"},
    {"<a v=\"\"/>", "<a v=\"\"/>\n"},
    {"<a v=\"&#9;&#10;&#13;\"/>", "<a v=\"\t\n\r\"/>\n"},
    // Comments, CDATA sections and processing instructions are written raw.
    {"<a><!--a&b<c>--></a>", "<a><!--a&b<c>--></a>\n"},
    {"<a><![CDATA[<&>]]></a>", "<a><![CDATA[<&>]]></a>\n"},
    {"<a><?t x<&>\"?></a>", "<a><?t x<&>\"?></a>\n"},
    {"<a><?t?></a>", "<a><?t?></a>\n"},
    // Attributes come in the map's order, which is by qualified name.
    {"<a z=\"1\" b=\"2\" xmlns:m=\"urn:m\" m:c=\"3\"/>", "<a b=\"2\" m:c=\"3\" xmlns:m=\"urn:m\" z=\"1\"/>\n"},
    // Non-ASCII names, attribute values and text come out in UTF-8, a character beyond the BMP included.
    {"<\xC3\xA9 a=\"\xC3\xBC\">\xC3\xA4\xE2\x82\xAC\xF0\x9D\x91\xA5</\xC3\xA9>",
     "<\xC3\xA9 a=\"\xC3\xBC\">\xC3\xA4\xE2\x82\xAC\xF0\x9D\x91\xA5</\xC3\xA9>\n"},
};

INSTANTIATE_TEST_SUITE_P(Printer, ElementOutput, ::testing::ValuesIn(kElementCases));

TEST_F(PrinterTest, AttributesFollowTheMapOrder)
{
    const DOMNode* root = parse("<a q=\"1\" xmlns=\"urn:d\" c=\"2\" xmlns:p=\"urn:p\" p:b=\"3\" A=\"4\"/>");
    const xercesc::DOMNamedNodeMap* attributes = root->getAttributes();
    std::string expected = "<a";
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        expected += " " + tarnwick::testing::toUtf8(attributes->item(i)->getNodeName()) + "=\"" +
                    tarnwick::testing::toUtf8(attributes->item(i)->getNodeValue()) + "\"";
    }
    EXPECT_EQ(print(root), expected + "/>\n");
}

// A subtree carries only its own attributes: declarations made on its ancestors are not repeated.
TEST_F(PrinterTest, AncestorNamespaceDeclarationsAreNotRepeated)
{
    const DOMNode* root = parse("<math xmlns=\"http://www.w3.org/1998/Math/MathML\" xmlns:m=\"urn:m\">"
                                "<apply m:id=\"e1\"><eq/><ci>x</ci><m:cn>1</m:cn></apply></math>");
    EXPECT_EQ(print(root->getFirstChild()), "<apply m:id=\"e1\"><eq/><ci>x</ci><m:cn>1</m:cn></apply>\n");
}

// The library enters a DTD default for a prefixed attribute twice; the name is written once.
TEST_F(PrinterTest, DefaultedPrefixedAttributeIsWrittenOnce)
{
    xercesc::DOMDocument* doc = parseDocument("<!DOCTYPE math [<!ATTLIST ci u:a CDATA '1' b CDATA '2'>]>"
                                              "<math xmlns:u='urn:u'><ci u:c='3'>x</ci><ci u:a='4'>y</ci></math>");
    const DOMNode* first = doc->getDocumentElement()->getFirstChild();
    EXPECT_EQ(first->getAttributes()->getLength(), 4u) << "the library no longer doubles the default";
    EXPECT_EQ(print(first), "<ci b=\"2\" u:a=\"1\" u:c=\"3\">x</ci>\n");
    EXPECT_EQ(print(first->getNextSibling()), "<ci b=\"2\" u:a=\"4\">y</ci>\n");
}

TEST_F(PrinterTest, NodesOtherThanElementsOnTheirOwn)
{
    const DOMNode* root = parse("<a>x&lt;y<!--c--><?p d?><![CDATA[&]]></a>");
    const char* expected[] = {"x&lt;y\n", "<!--c-->\n", "<?p d?>\n", "<![CDATA[&]]>\n"};
    const DOMNode* node = root->getFirstChild();
    for (const char* text : expected) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(print(node), text);
        node = node->getNextSibling();
    }
}

// Node types without a written form: nothing reaches the output but print's own line feed.
TEST_F(PrinterTest, UnrecognisedNodeTypesAreReportedOnStandardError)
{
    const DOMNode* root = parse("<a v=\"1\"/>");
    xercesc::DOMDocumentFragment* fragment = document()->createDocumentFragment();
    fragment->appendChild(document()->createElement(u"b"));
    const struct {
        const DOMNode* node;
        const char* message;
    } cases[] = {
        {root->getAttributes()->item(0), "Unrecognized node type = 2\n"},
        {fragment, "Unrecognized node type = 11\n"},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        Capture err(std::cerr);
        EXPECT_EQ(print(c.node), "\n");
        EXPECT_EQ(err.text(), c.message);
    }
    fragment->release();
}

// Each child of a document is followed by a line feed; print adds its own after the last.
TEST_F(PrinterTest, DocumentWritesEachChildOnItsOwnLine)
{
    const struct {
        const char* xml;
        const char* expected;
    } cases[] = {
        {"<a/>", "<a/>\n\n"},
        {"<!--c--><?p d?><a>\n</a><!--e-->", "<!--c-->\n<?p d?>\n<a>\n</a>\n<!--e-->\n\n"},
        // The declaration is rebuilt from the document and names the output encoding; its own line
        // feed and the document's make an empty line after it.
        {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<a/>\n\n"},
        {"<?xml version=\"1.1\" encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>",
         "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\n\n<a>\xC3\xA9</a>\n\n"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n\n<a/>\n\n"},
        // The document type: PUBLIC with both identifiers, SYSTEM with one, the internal subset
        // directly after the name or identifiers.
        {"<!DOCTYPE a><a/>", "<!DOCTYPE a>\n<a/>\n\n"},
        {"<!DOCTYPE a PUBLIC \"-//T//P\" \"a.dtd\"><a/>", "<!DOCTYPE a PUBLIC \"-//T//P\" \"a.dtd\">\n<a/>\n\n"},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a/>\n\n"},
        {"<!DOCTYPE a []><a/>", "<!DOCTYPE a[]>\n<a/>\n\n"},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>", "<!DOCTYPE a[<!ELEMENT a EMPTY>]>\n<a/>\n\n"},
        {"<!DOCTYPE a SYSTEM \"a.dtd\" [<!ELEMENT a EMPTY>]><a/>",
         "<!DOCTYPE a SYSTEM \"a.dtd\"[<!ELEMENT a EMPTY>]>\n<a/>\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(parseDocument(c.xml)), c.expected) << c.xml;
    }
}

TEST_F(PrinterTest, DocumentBuiltInMemoryHasNoDeclaration)
{
    xercesc::DOMImplementation* implementation = xercesc::DOMImplementation::getImplementation();
    xercesc::DOMDocumentType* type = implementation->createDocumentType(u"a", u"urn:p", nullptr);
    xercesc::DOMDocument* built = implementation->createDocument(nullptr, u"a", type);
    EXPECT_EQ(print(built), "<!DOCTYPE a PUBLIC \"urn:p\">\n<a/>\n\n");
    built->release();
}

TEST_F(PrinterTest, EntityIsWrittenAsDeclaration)
{
    xercesc::DOMDocument* doc = parseDocument("<!DOCTYPE a [<!NOTATION n SYSTEM \"n\">"
                                              "<!ENTITY u SYSTEM \"u.bin\" NDATA n>]><a/>");
    const DOMNode* entity = doc->getDoctype()->getEntities()->getNamedItem(u"u");
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(print(entity), "<!ENTITY u SYSTEM \"u.bin\" NDATA \"n\">\n\n");
}

// Only a document whose declaration states an encoding changes the output encoding.
TEST_F(PrinterTest, SetEncodingFromDocument)
{
    const std::string sample = "<a v=\"\xC3\xA9\">\xC3\xA9&lt;</a>";
    const struct {
        const char* xml;
        bool element; // hand over the document element instead of the document
        int taken;
        const char* printed; // the sample afterwards
    } cases[] = {
        {"<a/>", false, 0, "<a v=\"\xC3\xA9\">\xC3\xA9&lt;</a>\n"},
        {"<?xml version=\"1.0\"?><a/>", false, 0, "<a v=\"\xC3\xA9\">\xC3\xA9&lt;</a>\n"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", true, 0, "<a v=\"\xC3\xA9\">\xC3\xA9&lt;</a>\n"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false, 1, "<a v=\"\xE9\">\xE9&lt;</a>\n"},
        // Characters the encoding cannot hold become character references.
        {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a/>", false, 1, "<a v=\"&#xE9;\">&#xE9;&lt;</a>\n"},
    };
    for (const auto& c : cases) {
        MemoryPrinter memory;
        xercesc::DOMDocument* doc = parseDocument(c.xml);
        const DOMNode* node = c.element ? static_cast<const DOMNode*>(doc->getDocumentElement()) : doc;
        EXPECT_EQ(memory.printer().setEncoding(node), c.taken) << c.xml;
        // The next parse releases the document: the printer keeps a copy of the encoding's name.
        EXPECT_EQ(memory.print(parse(sample)), c.printed) << c.xml;
    }
    MemoryPrinter memory;
    EXPECT_EQ(memory.printer().setEncoding(static_cast<const DOMNode*>(nullptr)), 0);
}

// The declaration names the printer's encoding, whatever the document stated.
TEST_F(PrinterTest, OtherOutputEncodings)
{
    xercesc::DOMDocument* doc = parseDocument("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
    MemoryPrinter memory;
    ASSERT_EQ(memory.printer().setEncoding(doc), 1);
    EXPECT_EQ(memory.print(doc), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n\n<a>\xE9</a>\n\n");
    memory.printer().setEncoding("UTF-16LE");
    EXPECT_EQ(memory.print(doc->getDocumentElement()), std::string("<\0a\0>\0\xE9\0<\0/\0a\0>\0\n\0", 18));
    memory.printer().setEncoding();
    EXPECT_EQ(memory.print(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<a>\xC3\xA9</a>\n\n");
}

// 200000 levels: the walk must not recurse once per level.
TEST_F(PrinterTest, VeryDeepElement)
{
    constexpr int depth = 200000;
    parse("<r/>");
    // Built from the inside out: each append then checks a parent that has no ancestors yet.
    xercesc::DOMElement* top = document()->createElement(u"e");
    for (int i = 1; i < depth; ++i) {
        xercesc::DOMElement* parent = document()->createElement(u"e");
        parent->appendChild(top);
        top = parent;
    }
    document()->getDocumentElement()->appendChild(top);

    std::string expected;
    expected.reserve(std::size_t{7} * depth);
    for (int i = 1; i < depth; ++i)
        expected += "<e>";
    expected += "<e/>";
    for (int i = 1; i < depth; ++i)
        expected += "</e>";
    expected += "\n";
    const std::string out = print(top);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "output begins " << out.substr(0, 80);
}

TEST_F(PrinterTest, DefaultTargetIsStandardOutput)
{
    const DOMNode* root = parse("<a>\xC3\xA9</a>");
    Capture out(std::cout);
    DOMPrinter().print(root);
    EXPECT_EQ(out.text(), "<a>\xC3\xA9</a>\n");
}

TEST(PrintFormatTarget, WritesBytesUnchanged)
{
    std::ostringstream stream;
    DOMPrintFormatTarget target(stream);
    const XMLByte bytes[] = {'a', 0, 0xFF, '\n', 'z'};
    target.writeChars(bytes, 4, nullptr);
    EXPECT_EQ(stream.str(), std::string("a\0\xFF\n", 4));
}

} // namespace
