// Unit tests of the validator: the shape of the validated copy, every failure that a document can
// raise with its exact message, the node it carries and the lint rule it breaks, the operator table,
// and the failures that no document handed to the program can provoke.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "MathLint.hpp"
#include "MathML.hpp"
#include "MathMLDetail.hpp"
#include "MathTree.hpp"
#include "XmlFixture.hpp"

namespace {

using namespace mathml::detail;
using tarnwick::MathNode;
using tarnwick::MathTree;
using tarnwick::Violation;
using tarnwick::testing::toUtf8;
using xercesc::DOMElement;

// The four codes that the tests expect. As the cases below use them, kEquation stands for wrong
// content, kRoot for a node that cannot be the root of a single equation, kModification for an
// append that the library refused, and kArguments for a null or non-element node handed straight
// to a routine.
constexpr auto kEquation = MathML_Exception::INVALID_EQUATION_ERR;
constexpr auto kRoot = MathML_Exception::INVALID_ROOT_ERR;
constexpr auto kModification = MathML_Exception::DOM_MODIFICATION_ERR;
constexpr auto kArguments = MathML_Exception::INVALID_ARGUMENTS_ERR;

// Tags, attributes and text of a subtree; anything else shows up as a marker.
std::string markup(const DOMNode* node)
{
    // Recurses over the subtree and joins the pieces into one string, so that a whole copy can be
    // compared with a literal. Values are written as they are, without escaping: the result is
    // meant for comparison, not for parsing again. Attributes follow the order of the library's
    // node map.
    switch (node->getNodeType()) {
    case DOMNode::TEXT_NODE:
        return toUtf8(node->getNodeValue());
    case DOMNode::ELEMENT_NODE: {
        std::string text = "<" + toUtf8(node->getNodeName());
        const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const DOMNode* attribute = attributes->item(i);
            text += " " + toUtf8(attribute->getNodeName()) + "=\"" + toUtf8(attribute->getNodeValue()) + "\"";
        }
        // The short form appears only when there is no child node at all. An element that holds an
        // empty text node would come out as "<ci></ci>", so the expectation "<true/>" also proves
        // that nothing was left inside the copy.
        if (node->getFirstChild() == nullptr)
            return text + "/>";
        text += ">";
        // Neighbouring text nodes run together here: "2." followed by "5" prints the same as a
        // single "2.5". A test that cares about the number of text nodes has to look at the nodes
        // themselves.
        for (const DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            text += markup(child);
        return text + "</" + toUtf8(node->getNodeName()) + ">";
    }
    // A comment, for example, shows up as "{node type 8}". A node kind that does not belong in a
    // copy therefore breaks the comparison instead of vanishing from the string.
    default:
        return "{node type " + std::to_string(node->getNodeType()) + "}";
    }
}

// Leaves the parent's own tag out, because in these tests it is only the element that collects
// copies. Several copies under one parent are joined in order, and a parent without children gives
// an empty string.
std::string childrenMarkup(const DOMNode* parent)
{
    std::string text;
    for (const DOMNode* child = parent->getFirstChild(); child != nullptr; child = child->getNextSibling())
        text += markup(child);
    return text;
}

// The failure that `call` throws; a test failure when it throws none.
MathML_Exception failureOf(const std::function<void()>& call)
{
    // Only MathML_Exception is caught; any other exception leaves this function and fails the test
    // in Google Test. The failure is returned by value so that its message, code and node can be
    // checked one by one, but the node still points into the parsed document, which has to be
    // alive at that point.
    try {
        call();
    } catch (const MathML_Exception& failure) {
        return failure;
    }
    // ADD_FAILURE records the failure without leaving the function, so something must still be
    // returned. The message "(none)" equals no message expected in this file, so the checks that
    // follow fail as well instead of passing by chance.
    ADD_FAILURE() << "no MathML_Exception was thrown";
    return MathML_Exception(nullptr, u"(none)", MathML_Exception::UNKNOWN_ERR);
}

using Routine = void (*)(DOMNode*, DOMNode*);

// --- The compact tree of a parsed subtree, built as the lint command builds it while it parses ---

struct Lint {
    // `marked` and the pairs in `violations` point to nodes of this tree. They are good only until
    // the tree is reset, which is why check() clears all three together.
    MathTree tree;
    const MathNode* marked = nullptr; // the node of the element with id="here"
    // The first of each pair is the equation that the report belongs to; the second carries the
    // node at fault, the rule and the message. The two nodes are the same when the equation's own
    // apply is reported, as for a missing side.
    std::vector<std::pair<const MathNode*, Violation>> violations;

    // Copies one DOM node into the compact tree and recurses into elements, so nodes are added in
    // document order, parents before children. Only check() passes a null parent, for the math
    // element that becomes the root. Working from the DOM means that both validators judge the
    // same parsed input.
    void add(const DOMNode* node, MathNode* parent)
    {
        // The DOM gives null as the value of an element, and the element case does not use it. For
        // text, CDATA and comments it is the characters; for a processing instruction it is the
        // data, while the node name is the target.
        const XMLCh* value = node->getNodeValue();
        switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE: {
            const XMLCh* name = node->getNodeName();
            MathNode* element = tree.addElement(parent, name, xercesc::XMLString::stringLen(name), 0, 0);
            // getAttribute gives an empty string when the attribute is absent, so elements without
            // an id simply fail the comparison below.
            const XMLCh* id = static_cast<const DOMElement*>(node)->getAttribute(u"id");
            if (xercesc::XMLString::equals(id, u"here")) {
                // With two marks the second would replace the first, and a check that a report hit
                // the marked node would then test the wrong element.
                EXPECT_EQ(marked, nullptr) << "two elements are marked";
                marked = element;
            }
            // The children are added only after their element exists, because addElement's result
            // is the parent they are attached to.
            for (const DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
                add(child, element);
            break;
        }
        case DOMNode::TEXT_NODE:
            tree.addText(parent, value, xercesc::XMLString::stringLen(value), MathNode::Text);
            break;
        case DOMNode::CDATA_SECTION_NODE:
            // CDATA keeps a kind of its own because the validator tells it from text:
            // <cn><![CDATA[12]]></cn> stands in the failure table as an invalid number, although
            // the characters alone would do.
            tree.addText(parent, value, xercesc::XMLString::stringLen(value), MathNode::CData);
            break;
        case DOMNode::COMMENT_NODE:
            // Comments must reach the tree too, since they can change a verdict: <cn>1<!-- c
            // -->2</cn> is expected to fail, and dropping the comment here would hide what splits
            // the number.
            tree.addComment(parent, value, xercesc::XMLString::stringLen(value));
            break;
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            tree.addProcessingInstruction(parent, node->getNodeName(), value);
            break;
        // A kind that is not copied would make the compact tree differ from the DOM without
        // notice, so it counts as a test failure.
        default:
            ADD_FAILURE() << "unexpected node type " << node->getNodeType();
        }
    }

    // Builds the tree of `math` and checks it.
    void check(const DOMNode* math)
    {
        // The earlier results go before the new tree is built, so one Lint can check several
        // documents in turn. Without this a second call would trip over the old mark and add its
        // reports to those of the first.
        tree.reset();
        marked = nullptr;
        violations.clear();
        add(math, nullptr);
        // The callback runs once for each report. It stores the address of the equation node,
        // which stays usable because the tree lives in the same object, and a copy of the
        // violation.
        tarnwick::checkMathElement(*tree.root(), [&](const MathNode& equation, const Violation& violation) {
            violations.emplace_back(&equation, violation);
        });
    }
};

// The element children of a compact node, by index.
const MathNode* elementChild(const MathNode* node, int index)
{
    // The index counts elements only: `index--` runs only when the kind test has passed. For <!--
    // c --><eq/><ci/> and index 1 the comment leaves it at 1, eq lowers it to 0 and ci is
    // returned. Too large an index gives null. The node itself must not be null, which matters
    // where calls are nested.
    for (const MathNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind == MathNode::Element && index-- == 0)
            return child;
    }
    return nullptr;
}

// Declared as the default namespace in the failure tests, while many other tests write a bare
// <math>. Element names without a prefix are recognised in both settings; a prefixed name such as
// m:cn is refused even when it is bound to this namespace.
const char kMathNamespace[] = "http://www.w3.org/1998/Math/MathML";

// The fixture keeps up to three documents apart: the parsed input in the base class, the copies in
// fCopies, and the read-only one in fReadOnly. Google Test makes a new fixture object for each
// test, so no document is carried from one test to the next. Each call of out() gives a fresh
// element that hangs under no parent, so copies of different cases do not mix.
class ValidatorTest : public tarnwick::testing::XmlTest {
protected:
    // An element of a document of validated copies, as the program makes one for each equation.
    DOMElement* out() { return fCopies->createElement(u"out"); }

    // Parses the fragments side by side under one root: a second parse would release the first document.
    template <typename Case>
    std::vector<DOMElement*> parseEach(const Case* begin, const Case* end)
    {
        // Works for any table whose rows have an `input` member, including the unnamed local
        // structs of the tests. Each input must hold exactly one top-level element, because
        // element i of the result is taken to belong to row i.
        std::string xml = "<math>";
        for (const Case* c = begin; c != end; ++c)
            xml += c->input;
        std::vector<DOMElement*> elements;
        // Walks only the direct children of math and skips anything that is not an element, so
        // elements nested in a fragment are not counted as fragments of their own.
        for (DOMNode* e = getFirstChildElement(parse(xml + "</math>")); e != nullptr; e = getNextSiblingElement(e))
            elements.push_back(static_cast<DOMElement*>(e));
        EXPECT_EQ(elements.size(), static_cast<std::size_t>(end - begin));
        // After a mismatch the vector is cut, or filled up with null, to the number of rows. An
        // index below its size therefore stays inside the table of cases as well.
        elements.resize(static_cast<std::size_t>(end - begin));
        return elements;
    }

    // An element that refuses every append: the library makes the content of an entity reference read-only.
    DOMElement* readOnlyElement()
    {
        // Asks the parser to keep &e; as a node of its own in the tree. If the reference were
        // replaced by its content, the out element would be an ordinary child of r, and appends to
        // it would succeed. The element belongs to this parser's document, so the parser is kept
        // in a member and outlives the call.
        fReadOnly = std::make_unique<xercesc::XercesDOMParser>();
        fReadOnly->setCreateEntityReferenceNodes(true);
        const std::string xml = "<!DOCTYPE r [<!ENTITY e '<out/>'>]><r>&e;</r>";
        // The source reads straight from the string's buffer, so `xml` has to stay alive until
        // parse() returns. The last argument is just an identifier for the buffer.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "read-only");
        fReadOnly->parse(source);
        DOMNode* reference = fReadOnly->getDocument()->getDocumentElement()->getFirstChild();
        EXPECT_EQ(reference->getNodeType(), DOMNode::ENTITY_REFERENCE_NODE);
        // The entity's replacement text is <out/>, so the tree is r, then the reference node, then
        // out. That inner element is what the caller gets.
        return static_cast<DOMElement*>(getFirstChildElement(reference));
    }

    // Releases the extra parser before the base class tears down. Left to the member's destructor,
    // this would happen only after XmlTest::TearDown() had run. Resetting is harmless for the
    // tests that never asked for a read-only element.
    void TearDown() override
    {
        fReadOnly.reset();
        XmlTest::TearDown();
    }

private:
    // One document serves all calls of out() in a test. It owns the elements that are created from
    // it, so the tests never delete a copy themselves.
    MathML_Equation::CopyDocument fCopies = newCopyDocument();
    std::unique_ptr<xercesc::XercesDOMParser> fReadOnly;
};

// Sends each fragment through addArgument on its own, without an equation around it, and compares
// everything that arrived under the output element. A missing child, an extra one and a wrong
// order all show in the same string.
TEST_F(ValidatorTest, CopyHoldsOnlyAcceptedElementsInCanonicalOrder)
{
    const struct {
        const char* input;
        const char* copy;
    } cases[] = {
        // The bvar goes before the expression, and inside it the degree before the variable.
        {"<apply><diff/><apply><sin/><ci>t</ci></apply><bvar><ci>t</ci></bvar></apply>",
         "<apply><diff/><bvar><ci>t</ci></bvar><apply><sin/><ci>t</ci></apply></apply>"},
        {"<apply><diff/><bvar><ci>t</ci><degree><cn>2</cn></degree></bvar><ci>x</ci></apply>",
         "<apply><diff/><bvar><degree><cn>2</cn></degree><ci>t</ci></bvar><ci>x</ci></apply>"},
        {"<apply><root/><degree><cn>3</cn></degree><ci>v</ci></apply>",
         "<apply><root/><degree><cn>3</cn></degree><ci>v</ci></apply>"},
        // Tokens keep their attributes and only their trimmed text.
        {"<cn type=\"e-notation\" units=\"mV\">\n  -8.4e1\t</cn>", R"(<cn type="e-notation" units="mV">-8.4e1</cn>)"},
        {"<ci> V_m </ci>", "<ci>V_m</ci>"},
        {"<ci>V_m</ci>", "<ci>V_m</ci>"},
        // An operator's own content is never looked at.
        {"<apply><plus><ci>ignored</ci></plus><ci>a</ci><ci>b</ci></apply>",
         "<apply><plus/><ci>a</ci><ci>b</ci></apply>"},
        // Text, comments, processing instructions and the content of constants stay behind.
        {"<apply> <!-- c --> <minus/> <?note x?> <ci>a</ci> <!-- d --> </apply>", "<apply><minus/><ci>a</ci></apply>"},
        {"<piecewise> <piece> <cn>1</cn> <true> always <!-- c --></true> </piece> <!-- c --> "
         "<otherwise> <ci>x</ci> </otherwise> </piecewise>",
         "<piecewise><piece><cn>1</cn><true/></piece><otherwise><ci>x</ci></otherwise></piecewise>"},
        // Elements of other names inside a piecewise are passed over.
        {"<piecewise><piece><cn>1</cn><false/></piece><annotation>a</annotation><otherwise><cn>0</cn></otherwise>"
         "</piecewise>",
         "<piecewise><piece><cn>1</cn><false/></piece><otherwise><cn>0</cn></otherwise></piecewise>"},
    };
    const auto inputs = parseEach(std::begin(cases), std::end(cases));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // A new collecting element for each case; with a shared one, the second comparison would
        // also see the first copy.
        DOMElement* copies = out();
        addArgument(inputs[i], copies);
        EXPECT_EQ(childrenMarkup(copies), cases[i].copy) << cases[i].input;
    }
}

// The cn is built through the DOM because a parser would deliver " 2.5 " as one text node, and the
// point here is a token whose text is spread over two.
TEST_F(ValidatorTest, TokenCopyHoldsOneTextNodeWithTheJoinedTrimmedContent)
{
    // Parsed only to have a document that can create the nodes below and own them.
    parse("<math/>");
    DOMElement* cn = document()->createElement(u"cn");
    cn->setAttribute(u"type", u"real");
    // Joined, the two nodes give " 2.5 ", and trimming the ends leaves "2.5". A routine that read
    // only the first node would copy "2." instead.
    cn->appendChild(document()->createTextNode(u" 2."));
    cn->appendChild(document()->createTextNode(u"5 "));
    document()->getDocumentElement()->appendChild(cn);

    DOMElement* copies = out();
    addArgument(cn, copies);
    const DOMNode* copy = copies->getFirstChild();
    // An assertion rather than an expectation, since the lines below dereference the copy.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(markup(copy), "<cn type=\"real\">2.5</cn>");
    ASSERT_NE(copy->getFirstChild(), nullptr);
    // First and last child being the same node proves that there is exactly one. The markup above
    // cannot show this, because it joins neighbouring text.
    EXPECT_EQ(copy->getFirstChild(), copy->getLastChild());
    EXPECT_EQ(copy->getFirstChild()->getNodeType(), DOMNode::TEXT_NODE);
}

// Writes two siblings for each name: one with text and a comment, which is accepted and copied
// empty, and one with a cn inside, which is refused. Six names give twelve elements under math,
// and the second loop walks them in pairs.
TEST_F(ValidatorTest, EveryConstantIsCopiedEmptyUnlessItHoldsAnElement)
{
    const char* const names[] = {"true", "false", "notanumber", "pi", "infinity", "exponentiale"};
    std::string xml = "<math>";
    // The loop variable is a std::string made from each literal, so that the + in the expectations
    // below joins strings.
    for (const std::string tag : names) {
        xml.append("<").append(tag).append(">3.14<!-- c --></").append(tag).append(">");
        xml.append("<").append(tag).append("><cn>1</cn></").append(tag).append(">");
    }
    // This pointer moves in step with the names: the sibling after it is the refused form, and the
    // one after that starts the next pair. The order in which the text was written above must
    // therefore stay the same as the order of this loop.
    DOMNode* withText = getFirstChildElement(parse(xml + "</math>"));
    for (const std::string tag : names) {
        DOMNode* withElement = getNextSiblingElement(withText);

        DOMElement* copies = out();
        addArgument(withText, copies);
        EXPECT_EQ(childrenMarkup(copies), "<" + tag + "/>");

        // A second collecting element that starts out empty, so the last check of the loop shows
        // that the refusal came before anything was appended.
        DOMElement* untouched = out();
        const MathML_Exception failure = failureOf([&] { addArgument(withElement, untouched); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), "The constant \"" + tag + "\" needs to be an empty element");
        EXPECT_EQ(failure.code, kEquation);
        EXPECT_EQ(failure.node, withElement);
        EXPECT_EQ(untouched->getFirstChild(), nullptr);
        // Behind the last pair this becomes null, at the moment when the names run out too.
        withText = getNextSiblingElement(withElement);
    }
}

// The copy of an equation lives in a document of its own, and a name that the parser accepted is
// copied whatever its characters (here U+10000, beyond the Basic Multilingual Plane).
TEST_F(ValidatorTest, EquationCopyLivesInADocumentOfItsOwn)
{
    // The character stands in three places: as a whole attribute name, inside a name after "a",
    // and as the local part after the prefix m. The spaces around x must still be trimmed in the
    // same copy.
    DOMElement* math = parse("<math xmlns:m=\"urn:m\"><apply \xF0\x90\x80\x80=\"1\"><eq/>"
                             "<ci a\xF0\x90\x80\x80=\"2\" m:\xF0\x90\x80\x80=\"3\"> x </ci><cn>1</cn></apply></math>");
    const MathML_Equation equation(getFirstChildElement(math));
    const DOMNode* copy = equation.validatedCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getOwnerDocument(), document());
    // The copy is the top of its own subtree. Code that walks upwards from inside it ends at the
    // apply instead of reaching some document element.
    EXPECT_EQ(copy->getParentNode(), nullptr);
    EXPECT_EQ(markup(copy),
              "<apply \xF0\x90\x80\x80=\"1\"><eq/><ci a\xF0\x90\x80\x80=\"2\" m:\xF0\x90\x80\x80=\"3\">x</ci>"
              "<cn>1</cn></apply>");
    // An equation that was made without a node has no copy, so callers have to be ready for null
    // here.
    EXPECT_EQ(MathML_Equation().validatedCopy(), nullptr);
}

// Every name of a node and of its attributes as the namespace API sees them, in document order.
std::string names(const DOMNode* node)
{
    // A null part is written as "-" and an empty string as nothing, so the two can be told apart.
    // An unprefixed apply without a namespace comes out as "apply{- apply -}": name, namespace
    // URI, local name, prefix.
    const auto part = [](const XMLCh* text) { return text == nullptr ? std::string("-") : toUtf8(text); };
    const auto describe = [&](const DOMNode* n) {
        return part(n->getNodeName()) + "{" + part(n->getNamespaceURI()) + " " + part(n->getLocalName()) + " " +
               part(n->getPrefix()) + "}";
    };
    // Nodes that have no namespace of their own to compare, such as text, are left to markup().
    if (node->getNodeType() != DOMNode::ELEMENT_NODE)
        return markup(node);
    std::string text = "<" + describe(node);
    const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const auto* attribute = static_cast<const xercesc::DOMAttr*>(attributes->item(i));
        // The suffixes make two properties visible that the name and value do not show: whether
        // the attribute was written in the document or filled in from the DTD, and whether it
        // counts as an ID. An ID attribute with value v reads "id{- id -}=v(id)".
        text += " " + describe(attribute) + "=" + toUtf8(attribute->getValue()) +
                (attribute->getSpecified() ? "" : "(default)") + (attribute->isId() ? "(id)" : "");
    }
    text += ">";
    for (const DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
        text += names(child);
    return text + "</>";
}

// The copy of an equation holds what the library's own import gives: names, namespaces, the
// specified attributes only (never the defaults of a DTD), ID attributes, attribute values.
TEST_F(ValidatorTest, EquationCopyHoldsWhatTheLibrarysImportGives)
{
    // The import takes every node as it stands, while the validator trims, drops and reorders. The
    // two can agree only if the equations are already in canonical form: no spaces or comments, a
    // bvar before its expression, tokens without blanks. A new row has to keep to that.
    const char* const equations[] = {
        "<apply><eq/><ci>x</ci><cn>1</cn></apply>",
        "<apply xmlns=\"urn:m\" xmlns:u=\"urn:u\" u:a=\"1\" b=\"2\"><eq/><ci u:units=\"s\">x</ci>"
        "<ci xmlns=\"urn:other\" a=\"&lt;&amp;&quot;\" z=\"\">y</ci></apply>",
        "<apply xml:lang=\"en\"><eq/><apply><plus/><cn type=\"real\" d=\"set\">1</cn><ci>y</ci></apply>"
        "<piecewise><piece><ci>a</ci><true/></piece><otherwise><cn>0</cn></otherwise></piecewise></apply>",
    };
    // With this DTD a cn that writes no attributes still gets d, u:k and xmlns:u from the parser,
    // and none of them may show up in the copy. The cn in the third equation writes d="set"
    // itself, so that one is specified and has to be kept.
    const std::string doctype = "<!DOCTYPE math [<!ATTLIST cn d CDATA 'default' u:k CDATA 'v' "
                                "xmlns:u CDATA 'urn:u'><!ATTLIST ci id ID #IMPLIED>]>";
    for (const std::string equation : equations) {
        // Each equation is tried without and with the DTD, so three equations give six parses. The
        // plain run shows that the names and namespaces agree even when no defaults are involved.
        for (const std::string& prologue : {std::string(), doctype}) {
            std::string document = prologue;
            document.append("<math>").append(equation).append("</math>");
            DOMElement* math = parse(document);
            const MathML_Equation copy(getFirstChildElement(math));
            // The import gets a document made in the same way as the validator's own, which leaves
            // the copying as the only difference. `imports` owns the imported node and has to live
            // until the comparison is done.
            const MathML_Equation::CopyDocument imports = newCopyDocument();
            const DOMNode* imported = imports->importNode(getFirstChildElement(math), true);
            EXPECT_EQ(names(copy.validatedCopy()), names(imported)) << prologue << equation;
        }
    }
    // An ID attribute stays one in the copy.
    DOMElement* math = parse("<!DOCTYPE math [<!ATTLIST ci id ID #IMPLIED>]><math><apply><eq/><ci id=\"v\">v</ci>"
                             "<cn>1</cn></apply></math>");
    const MathML_Equation copy(getFirstChildElement(math));
    // No equation in the loop above carries an id attribute, so this is where the ID property is
    // tested. A literal is used instead of an import, so the check does not depend on what the
    // library does.
    EXPECT_EQ(names(copy.validatedCopy()),
              "<apply{- apply -}><eq{- eq -}></><ci{- ci -} id{- id -}=v(id)>v</><cn{- cn -}>1</></>");
}

TEST_F(ValidatorTest, RoutinesRejectNullAndNonElementNodes)
{
    DOMElement* root =
        parse("<math><ci>x</ci><otherwise><cn>1</cn></otherwise><degree><cn>2</cn></degree> text </math>");
    // Each of these is a node that one of the routines accepts. In the calls below just one
    // argument is wrong at a time, so a failure cannot come from the content of the other.
    DOMNode* ci = getFirstChildElement(root);
    DOMNode* otherwise = getNextSiblingElement(ci);
    DOMNode* degree = getNextSiblingElement(otherwise);
    DOMNode* text = root->getLastChild();
    // The text has to be the last child, because it serves as the non-element node both for the
    // input and for the output.
    ASSERT_EQ(text->getNodeType(), DOMNode::TEXT_NODE);

    const struct {
        Routine routine;
        DOMNode* valid;
        const char* message;
    } routines[] = {
        {addArgument, ci, "Invalid arguments to addArgument()"},
        {addPiece, otherwise, "Invalid arguments to addPiece()"},
        {addQualifier, degree, "Invalid arguments to addQualifier()"},
    };
    for (const auto& r : routines) {
        DOMElement* copies = out();
        // Four calls for each routine: input null, input a text node, output null, output a text
        // node. All four must give the same message.
        const struct {
            DOMNode* in;
            DOMNode* out;
        } calls[] = {{nullptr, copies}, {text, copies}, {r.valid, nullptr}, {r.valid, text}};
        for (const auto& call : calls) {
            const MathML_Exception failure = failureOf([&] { r.routine(call.in, call.out); });
            EXPECT_EQ(toUtf8(failure.msg.c_str()), r.message);
            EXPECT_EQ(failure.code, kArguments) << r.message;
            // The failure carries the input node even when the output was the bad argument, and so
            // it carries null in the first call.
            EXPECT_EQ(failure.node, call.in) << r.message;
        }
        // Two of the four calls were given this element as a valid output, and neither may have
        // left anything in it.
        EXPECT_EQ(copies->getFirstChild(), nullptr) << r.message;
    }
}

// Names that the callers in the validator never hand on, so no document can reach these.
TEST_F(ValidatorTest, RoutinesRejectNamesTheyDoNotKnow)
{
    // The rows call the routines directly and so get past any choice that their callers make by
    // name. The comparison is exact: a prefix, as in m:cn, or another case, as in CN or Degree,
    // makes a name unknown.
    const struct {
        Routine routine;
        const char* input;
        const char* message;
    } cases[] = {
        {addArgument, "<csymbol>t</csymbol>", "Unknown argument type \"csymbol\""},
        {addArgument, "<m:cn xmlns:m=\"http://www.w3.org/1998/Math/MathML\">1</m:cn>",
         "Unknown argument type \"m:cn\""},
        {addArgument, "<CN>1</CN>", "Unknown argument type \"CN\""},
        {addPiece, "<m:piece xmlns:m=\"http://www.w3.org/1998/Math/MathML\"><cn>1</cn><true/></m:piece>",
         "Unknown piece \"m:piece\""},
        {addQualifier, "<Degree><cn>2</cn></Degree>", "Unknown qualifier \"Degree\""},
        // Last: the operator handed to addCalculusOperator under another name.
        {nullptr, "<apply><partialdiff/><bvar><ci>x</ci></bvar><ci>f</ci></apply>", nullptr},
    };
    const auto inputs = parseEach(std::begin(cases), std::end(cases));
    // Leaves out the last row, whose routine is null; it is in the table only so that its element
    // is parsed together with the others. Writing i + 1 < size instead of i < size - 1 keeps the
    // unsigned arithmetic from wrapping when the vector is empty.
    for (std::size_t i = 0; i + 1 < inputs.size(); ++i) {
        DOMElement* copies = out();
        const MathML_Exception failure = failureOf([&] { cases[i].routine(inputs[i], copies); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), cases[i].message);
        EXPECT_EQ(failure.code, kEquation) << cases[i].input;
        EXPECT_EQ(failure.node, inputs[i]) << cases[i].input;
        EXPECT_EQ(copies->getFirstChild(), nullptr) << cases[i].input;
    }

    // The operator routines take the operator element, not the apply around it; the operands are
    // the siblings that follow it. The name is passed separately, and it is this argument that
    // gets refused.
    DOMNode* op = getFirstChildElement(inputs.back());
    DOMElement* copies = out();
    const MathML_Exception failure = failureOf([&] { addCalculusOperator(op, copies, u"partialdiff"); });
    EXPECT_EQ(toUtf8(failure.msg.c_str()), "Invalid calculus operator: \"partialdiff\"");
    EXPECT_EQ(failure.code, kEquation);
    EXPECT_EQ(failure.node, op);
    EXPECT_EQ(copies->getFirstChild(), nullptr);

    // An order outside the four, found only after the operands have been checked and copied.
    const MathML_Exception order = failureOf([&] {
        // This parse releases the document that `inputs` and `op` belong to, so neither may be
        // used from here on. All checks on them therefore stand above.
        addArithmeticOperator(getFirstChildElement(getFirstChildElement(parse("<math><apply><plus/><ci>a</ci></apply>"
                                                                              "</math>"))),
                              copies, static_cast<ArithmeticOrder>(7), u"plus");
    });
    EXPECT_EQ(toUtf8(order.msg.c_str()), "Unknown order for the operator: \"plus\"");
    EXPECT_EQ(order.code, kEquation);
    // The collecting element is the one from the calculus check, which was just seen to be empty,
    // so the ci is what this call left. It also shows that a failing routine can leave part of its
    // output behind, and that the routine copies the operands but not the plus itself.
    EXPECT_EQ(childrenMarkup(copies), "<ci>a</ci>");
}

// An output node that refuses appends: the library's refusal becomes a modification error carrying the input.
TEST_F(ValidatorTest, RefusedAppendsBecomeModificationErrorsCarryingTheInput)
{
    // Every input is valid on its own, so the append to the output is the only step that can fail.
    // One message covers both kinds of piece, and one covers the qualifiers, each quoting the
    // element's name; addArgument words its message according to the kind of element.
    const struct {
        Routine routine;
        const char* input;
        const char* message;
    } cases[] = {
        {addArgument, "<pi/>", "Error appending the constant \"pi\" element in addArgument()"},
        {addArgument, "<cn>1</cn>", "Error appending the cn element in addArgument()"},
        {addArgument, "<ci>x</ci>", "Error appending the ci element in addArgument()"},
        {addArgument, "<apply><plus/><ci>a</ci><ci>b</ci></apply>",
         "Error appending an apply element in addArgument()"},
        {addArgument, "<piecewise><otherwise><cn>0</cn></otherwise></piecewise>",
         "Error appending a piecewise element in addArgument()"},
        {addPiece, "<piece><cn>1</cn><true/></piece>", "Error appending piece: \"piece\""},
        {addPiece, "<otherwise><cn>1</cn></otherwise>", "Error appending piece: \"otherwise\""},
        {addQualifier, "<bvar><ci>t</ci></bvar>", "Error appending qualifier: \"bvar\""},
        {addQualifier, "<logbase><cn>2</cn></logbase>", "Error appending qualifier: \"logbase\""},
    };
    // Comes from a parser of its own, so the parse in the next lines does not release it.
    DOMElement* refusing = readOnlyElement();
    ASSERT_NE(refusing, nullptr);
    const auto inputs = parseEach(std::begin(cases), std::end(cases));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const MathML_Exception failure = failureOf([&] { cases[i].routine(inputs[i], refusing); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), cases[i].message);
        EXPECT_EQ(failure.code, kModification) << cases[i].input;
        // The node reported is the source element whose copy was refused, not the output that
        // refused it.
        EXPECT_EQ(failure.node, inputs[i]) << cases[i].input;
    }
    EXPECT_EQ(refusing->getFirstChild(), nullptr);

    // The eq's copy goes under the equation's own copy, which never refuses; the sides go through addEq.
    DOMElement* equation =
        static_cast<DOMElement*>(getFirstChildElement(parse("<math><apply><eq/><ci>x</ci><cn>1</cn></apply></math>")));
    // The operator is passed together with an output that refuses everything. The first side, the
    // ci, is the first thing to be appended, so the error is worded by addArgument and not by
    // addEq.
    const MathML_Exception failure = failureOf([&] { addEq(getFirstChildElement(equation), refusing); });
    EXPECT_EQ(toUtf8(failure.msg.c_str()), "Error appending the ci element in addArgument()");
    EXPECT_EQ(failure.code, kModification);
}

// Builds MathML_Equation straight from a node, so these failures carry kRoot instead of the
// kEquation used for wrong content. Two questions are asked in turn: whether the node is an
// element named apply, and whether its first element child is eq.
TEST_F(ValidatorTest, EquationRootMustBeAnApplyHeadedByEq)
{
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"<ci>x</ci>", "Invalid MathML element for equation root"},
        {"<m:apply xmlns:m=\"http://www.w3.org/1998/Math/MathML\"><m:eq/><m:ci>x</m:ci><m:cn>1</m:cn></m:apply>",
         "Invalid MathML element for equation root"},
        {"<apply/>", "MathML doesn't look like LHS = RHS"},
        {"<apply><plus/><ci>a</ci><ci>b</ci></apply>", "MathML doesn't look like LHS = RHS"},
        {"<apply><ci>x</ci><eq/><cn>1</cn></apply>", "MathML doesn't look like LHS = RHS"},
        // Last: holds the text node tried below.
        {"<apply> text </apply>", nullptr},
    };
    const auto inputs = parseEach(std::begin(cases), std::end(cases));
    // The last row has no message and is left out here; its text node is used further down.
    for (std::size_t i = 0; i + 1 < inputs.size(); ++i) {
        const MathML_Exception failure = failureOf([&] { MathML_Equation equation(inputs[i]); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), cases[i].message);
        EXPECT_EQ(failure.code, kRoot) << cases[i].input;
        EXPECT_EQ(failure.node, inputs[i]) << cases[i].input;
    }

    // The cast gives both members of the braced list the same type, DOMNode*, which the
    // range-based loop needs. The second value is the text inside the last apply.
    for (DOMNode* node : {static_cast<DOMNode*>(nullptr), inputs.back()->getFirstChild()}) {
        // The object needs a name. Written as MathML_Equation(node); the statement would declare a
        // new variable called node through the default constructor, and nothing would be thrown.
        const MathML_Exception failure = failureOf([&] { MathML_Equation equation(node); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), "Invalid MathML element for equation root");
        EXPECT_EQ(failure.code, kRoot);
        EXPECT_EQ(failure.node, node);
    }
}

// --- Every failure that a document can raise, through tarnwick's validator and through the lint command's ---

struct FailureCase {
    const char* equation; // under <math>; the element that the rule is about has id="here"
    // Seen only through the lint command's report; the exception from tarnwick's validator has the
    // message but no rule. The same rule can stand behind several messages, as equation-sides
    // does.
    const char* rule;
    const char* message;
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.equation; }

// Each equation breaks one rule, or several to show which one is met first.
const FailureCase kFailures[] = {
    // Sides: the kind of each is tested before the count; a missing side has no element, so the apply stands for it.
    {"<apply id='here'><eq/></apply>", "equation-sides",
     "First argument is missing or incompatible with an \"eq\" operator"},
    {"<apply id='here'><eq/> <!-- to be filled in --> </apply>", "equation-sides",
     "First argument is missing or incompatible with an \"eq\" operator"},
    {"<apply><eq/><pi id='here'/><cn>3.14159</cn></apply>", "equation-sides",
     "First argument is missing or incompatible with an \"eq\" operator"},
    {"<apply id='here'><eq/><ci>i_Na</ci></apply>", "equation-sides",
     "Second argument is missing or incompatible with an \"eq\" operator"},
    {"<apply><eq/><ci>E_K</ci><csymbol id='here'>nernst</csymbol><ci>K_o</ci></apply>", "equation-sides",
     "Second argument is missing or incompatible with an \"eq\" operator"},
    {"<apply><eq/><ci>x</ci><m:cn xmlns:m='http://www.w3.org/1998/Math/MathML' id='here'>1</m:cn></apply>",
     "equation-sides", "Second argument is missing or incompatible with an \"eq\" operator"},
    {"<apply><eq/><ci>V</ci><ci>V_m</ci><cn id='here'>-84</cn></apply>", "equation-sides",
     "Too many arguments for an \"eq\" operator"},
    {"<apply><eq/><ci>V</ci><ci>V_m</ci><pi id='here'/></apply>", "equation-sides",
     "Too many arguments for an \"eq\" operator"},
    // Tokens.
    {"<apply><eq/><ci>F</ci><cn id='here' type='e-notation'>9.6485<sep/>4</cn></apply>", "cn-token",
     "Invalid number in cn argument"},
    {"<apply><eq/><ci>x</ci><apply><plus/><cn id='here'> 1,5 </cn><ci>y</ci></apply></apply>", "cn-token",
     "Invalid number in cn argument"},
    {"<apply><eq/><ci>x</ci><cn id='here'>1<!-- c -->2</cn></apply>", "cn-token", "Invalid number in cn argument"},
    {"<apply><eq/><ci>x</ci><cn id='here'><![CDATA[12]]></cn></apply>", "cn-token", "Invalid number in cn argument"},
    {"<apply><eq/><ci>x</ci><cn id='here'> </cn></apply>", "cn-token", "Invalid number in cn argument"},
    // The third operand of divide is one too many, but the identifier inside the first is met first.
    {"<apply><eq/><ci>i_K1</ci><apply><divide/><apply><times/><ci>g_K1</ci><ci id='here'>V-E_K</ci></apply>"
     "<cn>1</cn><ci>extra</ci></apply></apply>",
     "ci-token", "Invalid identifier in ci argument"},
    {"<apply><eq/><ci id='here'><mi>x</mi></ci><cn>1</cn></apply>", "ci-token", "Invalid identifier in ci argument"},
    {"<apply><eq/><ci>y</ci><apply><log/><logbase><ci id='here'>b'</ci></logbase><ci>x</ci></apply></apply>",
     "ci-token", "Invalid identifier in ci argument"},
    {"<apply><eq/><ci id='here'>\xCE\xB1</ci><cn>1</cn></apply>", "ci-token", "Invalid identifier in ci argument"},
    // Constants: only true and false can stand anywhere, as a condition.
    {"<apply><eq/><ci>g</ci><piecewise><piece><cn>0.5</cn><true id='here'><ci>open</ci></true></piece>"
     "</piecewise></apply>",
     "constant-empty", "The constant \"true\" needs to be an empty element"},
    {"<apply><eq/><ci>g</ci><piecewise><piece><cn>0.5</cn><false id='here'> <false/> </false></piece>"
     "</piecewise></apply>",
     "constant-empty", "The constant \"false\" needs to be an empty element"},
    // Operators.
    {"<apply><eq/><ci>y</ci><apply id='here'> <!-- operator left out --> </apply></apply>", "apply-operator",
     "An apply must hold an operator element"},
    {"<apply><eq/><ci>theta</ci><apply><arccot id='here'/><ci>ratio</ci></apply></apply>", "operator-unknown",
     "Invalid operator \"arccot\""},
    {"<apply><eq/><ci>y</ci><apply><ci id='here'>f</ci><ci>x</ci></apply></apply>", "operator-unknown",
     "Invalid operator \"ci\""},
    {"<apply><eq/><ci>y</ci><apply><m:plus xmlns:m='http://www.w3.org/1998/Math/MathML' id='here'/><ci>a</ci>"
     "<ci>b</ci></apply></apply>",
     "operator-unknown", "Invalid operator \"m:plus\""},
    {"<apply><eq/><ci>y</ci><apply><plus/><ci>a</ci><apply><apply id='here'><plus/></apply><ci>b</ci></apply>"
     "</apply></apply>",
     "operator-unknown", "Invalid operator \"apply\""},
    {"<apply><eq/><ci>y</ci><apply><partialdiff id='here'/><bvar><ci>x</ci></bvar><ci>f</ci></apply></apply>",
     "operator-unknown", "Invalid operator \"partialdiff\""},
    // Operands: only the element right after root or log is its qualifier; the count comes after every operand.
    {"<apply><eq/><ci>angle</ci><apply><plus/><ci>phi</ci><pi id='here'/></apply></apply>", "operand-kind",
     "Argument is incompatible with an arithmetic operator: \"plus\""},
    {"<apply><eq/><ci>r</ci><apply><root/><ci>v</ci><degree id='here'><cn>3</cn></degree></apply></apply>",
     "operand-kind", "Argument is incompatible with an arithmetic operator: \"root\""},
    {"<apply><eq/><ci>r</ci><apply><root/><degree><cn>2</cn></degree><degree id='here'><cn>3</cn></degree>"
     "<ci>v</ci></apply></apply>",
     "operand-kind", "Argument is incompatible with an arithmetic operator: \"root\""},
    {"<apply><eq/><ci>pH</ci><apply><log/><degree id='here'><cn>10</cn></degree><ci>H</ci></apply></apply>",
     "operand-kind", "Argument is incompatible with an arithmetic operator: \"log\""},
    {"<apply><eq/><ci>y</ci><apply><minus/><ci>a</ci><ci>b</ci><true id='here'/></apply></apply>", "operand-kind",
     "Argument is incompatible with an arithmetic operator: \"minus\""},
    {"<apply><eq/><apply><diff/><bvar id='here'><ci>time</ci></bvar></apply><ci>dVdt</ci></apply>", "operand-kind",
     "Argument is incompatible with an diff operator"},
    {"<apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><pi id='here'/></apply><ci>y</ci></apply>", "operand-kind",
     "Argument is incompatible with an diff operator"},
    {"<apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><bvar id='here'><ci>s</ci></bvar></apply><ci>y</ci></apply>",
     "operand-kind", "Argument is incompatible with an diff operator"},
    {"<apply><eq/><ci>Ca</ci><apply><divide id='here'/><ci>Q</ci><ci>F</ci><ci>V</ci></apply></apply>",
     "operator-arity", "Need exactly two arguments for the binary operator: \"divide\""},
    {"<apply><eq/><ci>r</ci><apply><root id='here'/><degree><cn>3</cn></degree></apply></apply>", "operator-arity",
     "Need exactly one argument for the unary operator: \"root\""},
    {"<apply><eq/><ci>r</ci><apply><log id='here'/><logbase><cn>3</cn></logbase><ci>a</ci><ci>b</ci></apply>"
     "</apply>",
     "operator-arity", "Need exactly one argument for the unary operator: \"log\""},
    {"<apply><eq/><ci>b</ci><apply><eq id='here'/><ci>a</ci></apply></apply>", "operator-arity",
     "Need at least two arguments for the N-ary operator: \"eq\""},
    {"<apply><eq/><apply><diff id='here'/></apply><ci>dVdt</ci></apply>", "diff-shape",
     "diff operator requires at least one argument"},
    {"<apply><eq/><apply><diff id='here'/><bvar><ci>t</ci></bvar><degree><cn>2</cn></degree><ci>x</ci></apply>"
     "<ci>y</ci></apply>",
     "diff-shape", "diff operator expects exactly one or two arguments"},
    {"<apply><eq/><apply><diff id='here'/><degree><cn>2</cn></degree><ci>x</ci></apply><ci>y</ci></apply>",
     "diff-shape", "diff operator requires a \"bvar\" qualifier when two arguments are present"},
    // The bvar is checked before the expression, which is wrong as well.
    {"<apply><eq/><apply><diff/><bvar id='here'> </bvar><apply><plus/><ci>V</ci></apply></apply><ci>y</ci></apply>",
     "bvar-shape", "bvar qualifier requires at least one argument"},
    // Piecewise.
    {"<apply><eq/><ci>I</ci><piecewise id='here'><otherwise><cn>0</cn></otherwise></piecewise></apply>",
     "piecewise-piece", "A piecewise must contain at least one piece element"},
    {"<apply><eq/><ci>I</ci><piecewise id='here'> <!-- c --> text </piecewise></apply>", "piecewise-piece",
     "A piecewise must contain at least one piece element"},
    {"<apply><eq/><ci>I</ci><piecewise><piece id='here'><infinity/><apply><geq/><ci>t</ci><ci>a</ci></apply>"
     "<apply><leq/><ci>t</ci><ci>b</ci></apply></piece></piecewise></apply>",
     "piece-shape", "Exactly two arguments expected for piece: \"piece\""},
    {"<apply><eq/><ci>I</ci><piecewise><piece id='here'><cn>-20</cn><ci>stim_on</ci></piece></piecewise></apply>",
     "piece-shape", "Argument missing or invalid for piece: \"piece\""},
    {"<apply><eq/><ci>I</ci><piecewise><piece id='here'><pi/><true/></piece></piecewise></apply>", "piece-shape",
     "Argument missing or invalid for piece: \"piece\""},
    {"<apply><eq/><ci>I</ci><piecewise><piece id='here'><cn>1</cn></piece></piecewise></apply>", "piece-shape",
     "Argument missing or invalid for piece: \"piece\""},
    {"<apply><eq/><ci>I</ci><piecewise><piece id='here'/></piecewise></apply>", "piece-shape",
     "Argument missing or invalid for piece: \"piece\""},
    {"<apply><eq/><ci>I</ci><piecewise><piece><cn>1</cn><true/></piece><otherwise id='here'><true/><cn>0</cn>"
     "</otherwise></piecewise></apply>",
     "piece-shape", "Exactly one argument expected for piece: \"otherwise\""},
    {"<apply><eq/><ci>I</ci><piecewise><piece><cn>1</cn><true/></piece><otherwise id='here'>0</otherwise>"
     "</piecewise></apply>",
     "piece-shape", "Argument missing or invalid for piece: \"otherwise\""},
    // A piece, an otherwise and another piece: all three are checked, in order.
    {"<apply><eq/><ci>I</ci><piecewise><piece><cn>1</cn><true/></piece><otherwise><cn>0</cn></otherwise>"
     "<piece id='here'><cn>2</cn></piece></piecewise></apply>",
     "piece-shape", "Argument missing or invalid for piece: \"piece\""},
    // The value's own failure comes before the wrong condition.
    {"<apply><eq/><ci>I</ci><piecewise><piece><apply><sin/><ci id='here'>x y</ci></apply><ci>c</ci></piece>"
     "</piecewise></apply>",
     "ci-token", "Invalid identifier in ci argument"},
    // Qualifiers: the count before the kinds.
    {"<apply><eq/><ci>r</ci><apply><root/><degree id='here'><pi/><ci>n</ci></degree><ci>v</ci></apply></apply>",
     "qualifier-shape", "Exactly one argument expected for qualifier: \"degree\""},
    {"<apply><eq/><ci>r</ci><apply><root/><degree id='here'>2</degree><ci>v</ci></apply></apply>", "qualifier-shape",
     "Argument missing or invalid for qualifier: \"degree\""},
    {"<apply><eq/><ci>pH</ci><apply><minus/><apply><log/><logbase id='here'><exponentiale/></logbase><ci>H</ci>"
     "</apply></apply></apply>",
     "qualifier-shape", "Argument missing or invalid for qualifier: \"logbase\""},
    {"<apply><eq/><apply><diff/><bvar><ci>t</ci><degree id='here'><cn>2</cn><cn>3</cn></degree></bvar><ci>x</ci>"
     "</apply><ci>y</ci></apply>",
     "qualifier-shape", "Exactly one argument expected for qualifier: \"degree\""},
    // The degree, written second, is checked before the bound variable, which is wrong as well.
    {"<apply><eq/><apply><diff/><bvar><pi/><degree id='here'><cn>2</cn><cn>1</cn></degree></bvar><ci>x</ci>"
     "</apply><ci>y</ci></apply>",
     "qualifier-shape", "Exactly one argument expected for qualifier: \"degree\""},
    {"<apply><eq/><apply><diff/><bvar id='here'><ci>t</ci><pi/><degree><cn>2</cn></degree></bvar><ci>x</ci></apply>"
     "<ci>y</ci></apply>",
     "bvar-shape", "Exactly one or two arguments expected for qualifier: \"bvar\""},
    {"<apply><eq/><apply><diff/><bvar id='here'><csymbol>t</csymbol></bvar><ci>V</ci></apply><ci>y</ci></apply>",
     "bvar-shape", "Argument missing or invalid for qualifier: \"bvar\""},
    {"<apply><eq/><apply><diff/><bvar id='here'><ci>t</ci><cn>2</cn></bvar><ci>x</ci></apply><ci>y</ci></apply>",
     "bvar-shape", "bvar qualifier expects a degree qualifier when two arguments are present"},
    {"<apply><eq/><apply><diff/><bvar id='here'><logbase><cn>2</cn></logbase><ci>t</ci></bvar><ci>x</ci></apply>"
     "<ci>y</ci></apply>",
     "bvar-shape", "bvar qualifier expects a degree qualifier when two arguments are present"},
    {"<apply><eq/><apply><diff/><bvar id='here'><degree><cn>2</cn></degree></bvar><ci>x</ci></apply><ci>y</ci>"
     "</apply>",
     "bvar-shape", "Argument missing or invalid for qualifier: \"bvar\""},
    {"<apply><eq/><apply><diff/><bvar id='here'><degree><cn>2</cn></degree><degree><cn>3</cn></degree></bvar>"
     "<ci>x</ci></apply><ci>y</ci></apply>",
     "bvar-shape", "Argument missing or invalid for qualifier: \"bvar\""},
};

// Joins the document fixture with a parameter, so each row of the table becomes a test with
// documents of its own. One failing row does not keep the others from running.
class Failures : public ValidatorTest, public ::testing::WithParamInterface<FailureCase> {};

// tarnwick's failure carries the equation's apply; the lint command's names the element and the rule.
TEST_P(Failures, SameMessageFromBothValidators)
{
    const FailureCase& c = GetParam();
    // The rows are written without a namespace and get the default one here. The rows that test
    // prefixed names bind the prefix m themselves.
    DOMElement* math = parse(std::string("<math xmlns='") + kMathNamespace + "'>" + c.equation + "</math>");
    ASSERT_NE(math, nullptr);
    const DOMNode* apply = getFirstChildElement(math);

    // The list throws for the first failure, and the code is kEquation for all rows. Direct calls
    // of the routines report the element at fault, but here the node is the equation's apply,
    // however deep the fault lies.
    const MathML_Exception failure = failureOf([&] { MathML_EquationList list(math); });
    EXPECT_EQ(toUtf8(failure.msg.c_str()), c.message);
    EXPECT_EQ(failure.code, kEquation);
    EXPECT_EQ(failure.node, apply);

    Lint lint;
    lint.check(math);
    // Without a mark the comparison further down would only set the reported node against null, so
    // a row that lacks id="here" stops at this point.
    ASSERT_NE(lint.marked, nullptr) << "no element is marked";
    // Exactly one report, even for the rows that break several rules at once: the check of an
    // equation ends at its first failure. The order of the checks is thereby part of what the
    // table fixes.
    ASSERT_EQ(lint.violations.size(), 1u);
    const auto& [equation, violation] = lint.violations.front();
    EXPECT_EQ(toUtf8(violation.message.c_str()), c.message);
    // The rules are C strings, so they are compared by content; EXPECT_EQ would compare the
    // addresses.
    EXPECT_STREQ(violation.rule, c.rule);
    EXPECT_EQ(violation.node, lint.marked) << "reported on <" << toUtf8(violation.node->name) << ">";
    // The equation reported is a node of the compact tree. Its counterpart of `apply` is the first
    // element child of that tree's root.
    EXPECT_EQ(equation, elementChild(lint.tree.root(), 0));
}

// Each test is named after its row's index, as in
// Validator/Failures.SameMessageFromBothValidators/0. A row put in the middle of the table
// therefore shifts the numbers of all rows after it.
INSTANTIATE_TEST_SUITE_P(Validator, Failures, ::testing::ValuesIn(kFailures));

// Accepted by both validators: nothing is thrown and nothing reported.
TEST_F(ValidatorTest, AcceptedByBothValidators)
{
    // These rows fix how lenient the rules are. A diff may come without a bvar, a piecewise
    // without an otherwise or with pieces after it, and a constant may hold text. The token check
    // on cn also lets "+.5" and "e5e" through, so a validated cn need not be a well-formed number.
    const char* const equations[] = {
        "<apply> <!-- c --> <eq/> <?p x?> <ci> x </ci> <!-- c --> <cn>\n1\n</cn> </apply>",
        "<apply><eq/><apply><diff/><bvar><ci>t</ci></bvar><ci>V</ci></apply><apply><minus/><ci>a</ci></apply>"
        "</apply>",
        "<apply><eq/><apply><diff/><ci>y</ci><bvar><degree><cn>1</cn></degree><ci>t</ci></bvar></apply>"
        "<apply><diff/><ci>f</ci></apply></apply>",
        "<apply><eq/><ci>r</ci><apply><root/><degree><apply><plus/><cn>1</cn><cn>2</cn></apply></degree><ci>v</ci>"
        "</apply></apply>",
        "<apply><eq/><ci>r</ci><apply><log/><logbase><cn>2</cn></logbase><ci>v</ci></apply></apply>",
        "<apply><eq/><ci>r</ci><apply><log/><ci>v</ci></apply></apply>",
        "<apply><eq/><ci>b</ci><apply><eq/><ci>a</ci><ci>c</ci><ci>d</ci></apply></apply>",
        "<apply><eq/><ci>I</ci><piecewise><piece><piecewise><piece><cn> -20 </cn><true/></piece></piecewise>"
        "<apply><and/><apply><geq/><ci>t</ci><ci>a</ci></apply><apply><leq/><ci>t</ci><ci>b</ci><cn>1.5e+3</cn>"
        "</apply></apply></piece><annotation><pi/></annotation><otherwise><cn>0.0</cn></otherwise>"
        "<piece><ci>h</ci><false>never</false></piece></piecewise></apply>",
        "<apply><eq/><ci>x</ci><apply><plus><ci>ignored</ci></plus><cn>+.5</cn><cn>e5e</cn><ci>_1x</ci></apply>"
        "</apply>",
        // Names beyond the Basic Multilingual Plane in attributes: the copy takes them as the parser did.
        "<apply a\xF0\x90\x80\x80='1'><eq/><ci a\xF0\x90\x80\x80='1'>x</ci><cn>1</cn></apply>",
    };
    for (const char* text : equations) {
        // Adds the equation to every failure message from this round of the loop, which would
        // otherwise not say which row it came from.
        SCOPED_TRACE(text);
        DOMElement* math = parse(std::string("<math>") + text + "</math>");
        EXPECT_NO_THROW(MathML_EquationList list(math));
        // A new Lint for each row, built from the DOM that the list has just accepted. Both
        // verdicts thus concern the same parsed document.
        Lint lint;
        lint.check(math);
        EXPECT_TRUE(lint.violations.empty());
    }
}

// The lint command goes on after a failing equation: one report per failing equation, in document order.
TEST_F(ValidatorTest, LintReportsEveryFailingEquationOnce)
{
    // Six direct children, which elementChild counts from 0: the applies are 0, 1, 2, 4 and 5, and
    // the semantics element is 3. The blanks between them become text nodes and do not count.
    DOMElement* math = parse("<math><apply><eq/><ci>a</ci><cn>1,0</cn></apply>"
                             " <apply><eq/><ci>b</ci><cn>1</cn></apply>"        // passes
                             " <apply><plus/><ci>c</ci></apply>"                // no equation
                             " <semantics><apply><eq/></apply></semantics>"     // not a direct child
                             " <apply> <!-- c --> <eq/><ci>d</ci></apply>"      // second side missing
                             " <apply><eq/><pi/><ci>x'</ci><ci>y'</ci></apply>" // first of three faults
                             "</math>");
    Lint lint;
    lint.check(math);
    // Of the six children, 0, 4 and 5 are reported. Child 1 is correct, while 2 and 3 are passed
    // over because they are not equations standing directly under math.
    ASSERT_EQ(lint.violations.size(), 3u);
    const MathNode* root = lint.tree.root();
    // Worked out by position: in equation 0 the children are eq, ci and cn, so index 2 is the cn
    // holding "1,0". Equation 4 has no second side to point at, so the apply itself is expected.
    // In equation 5 index 1 is the pi, the first side.
    const struct {
        const MathNode* equation;
        const MathNode* node;
        const char* rule;
    } expected[] = {
        {elementChild(root, 0), elementChild(elementChild(root, 0), 2), "cn-token"},
        {elementChild(root, 4), elementChild(root, 4), "equation-sides"},
        {elementChild(root, 5), elementChild(elementChild(root, 5), 1), "equation-sides"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lint.violations[i].first, expected[i].equation) << i;
        EXPECT_EQ(lint.violations[i].second.node, expected[i].node) << i;
        EXPECT_STREQ(lint.violations[i].second.rule, expected[i].rule) << i;
    }
    // Confirms which of the three faults in the last equation was met first. The two invalid
    // identifiers after the pi are not reported, because the kind of the first side is tested
    // before them.
    EXPECT_EQ(toUtf8(lint.violations[2].second.message.c_str()),
              "First argument is missing or incompatible with an \"eq\" operator");

    // Like tarnwick, only a math element written without a prefix is looked at.
    const char* const skipped[] = {
        "<m:math xmlns:m='http://www.w3.org/1998/Math/MathML'><apply><eq/></apply></m:math>",
        "<Math><apply><eq/></apply></Math>",
    };
    // The apply inside each of these would break equation-sides under a plain <math>, so an empty
    // result shows that the root's name was what stopped the check. Reusing `lint` is fine, since
    // check() starts by clearing it.
    for (const char* text : skipped) {
        lint.check(parse(text));
        EXPECT_TRUE(lint.violations.empty()) << text;
    }
}

// Every documented rule: a stable kebab-case id, and an example that breaks exactly that rule.
TEST_F(ValidatorTest, EveryRuleIsDocumentedWithAnExampleThatBreaksIt)
{
    // Fixes both the spelling and the order of the thirteen ids. Adding, renaming or moving a rule
    // in validatorRules() means changing this list as well.
    const char* const ids[] = {"equation-sides",   "constant-empty",  "cn-token",       "ci-token",   "apply-operator",
                               "operator-unknown", "operand-kind",    "operator-arity", "diff-shape", "piecewise-piece",
                               "piece-shape",      "qualifier-shape", "bvar-shape"};
    const auto& rules = tarnwick::validatorRules();
    // Asserted because the loop below uses the same index for both lists.
    ASSERT_EQ(rules.size(), std::size(ids));
    std::set<std::string> seen;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        SCOPED_TRACE(rules[i].id);
        EXPECT_STREQ(rules[i].id, ids[i]);
        EXPECT_NE(std::string(rules[i].summary), "");
        std::set<std::string> reported;
        // Collects the rule ids of the whole failure table. A set holds each id once, so the count
        // below is 1 however many rows break the rule, and 0 when none does.
        for (const FailureCase& c : kFailures)
            reported.insert(c.rule);
        EXPECT_EQ(reported.count(rules[i].id), 1u) << "no case of the failure table breaks it";
        Lint lint;
        // The documented example is a fragment that belongs under math, like the rows of the
        // failure table. It has to give a single report, so an example that contains two failing
        // equations would not pass.
        lint.check(parse(std::string("<math>") + rules[i].example + "</math>"));
        ASSERT_EQ(lint.violations.size(), 1u);
        EXPECT_STREQ(lint.violations.front().second.rule, rules[i].id);
        // insert() tells in `second` whether the id was new, so a repeated id gives false.
        EXPECT_TRUE(seen.insert(rules[i].id).second) << "twice";
    }
}

// --- The operator table: every operator with none to three operands ---

constexpr const char* kAccepted = nullptr;

// The position in `messages` is the number of operands, so the four entries must stay in that
// order. A null entry means that the count is accepted, and both validators must then be silent.
struct OperatorCase {
    const char* name;
    const char* messages[4]; // for 0, 1, 2 and 3 operands; kAccepted when accepted
};

// Prints the operator's name for a failing row; like the one for FailureCase, it is found through
// the namespace of its argument.
void PrintTo(const OperatorCase& c, std::ostream* out) { *out << c.name; }

// The place of the accepted entries shows the kind of operator: only at 1 for unary, only at 2 for
// binary, at 1 and 2 for minus, from 2 on for N-ary. The comparisons differ among themselves: neq
// is binary, while eq, gt, lt, geq and leq are N-ary. For diff two plain operands fail because
// neither is a bvar.
const OperatorCase kOperatorCases[] = {
    {"plus",
     {"Need at least two arguments for the N-ary operator: \"plus\"",
      "Need at least two arguments for the N-ary operator: \"plus\"", kAccepted, kAccepted}},
    {"minus",
     {"Need exactly one or two arguments for the unary/binary operator: \"minus\"", kAccepted, kAccepted,
      "Need exactly one or two arguments for the unary/binary operator: \"minus\""}},
    {"times",
     {"Need at least two arguments for the N-ary operator: \"times\"",
      "Need at least two arguments for the N-ary operator: \"times\"", kAccepted, kAccepted}},
    {"divide",
     {"Need exactly two arguments for the binary operator: \"divide\"",
      "Need exactly two arguments for the binary operator: \"divide\"", kAccepted,
      "Need exactly two arguments for the binary operator: \"divide\""}},
    {"power",
     {"Need exactly two arguments for the binary operator: \"power\"",
      "Need exactly two arguments for the binary operator: \"power\"", kAccepted,
      "Need exactly two arguments for the binary operator: \"power\""}},
    {"root",
     {"Need exactly one argument for the unary operator: \"root\"", kAccepted,
      "Need exactly one argument for the unary operator: \"root\"",
      "Need exactly one argument for the unary operator: \"root\""}},
    {"abs",
     {"Need exactly one argument for the unary operator: \"abs\"", kAccepted,
      "Need exactly one argument for the unary operator: \"abs\"",
      "Need exactly one argument for the unary operator: \"abs\""}},
    {"exp",
     {"Need exactly one argument for the unary operator: \"exp\"", kAccepted,
      "Need exactly one argument for the unary operator: \"exp\"",
      "Need exactly one argument for the unary operator: \"exp\""}},
    {"ln",
     {"Need exactly one argument for the unary operator: \"ln\"", kAccepted,
      "Need exactly one argument for the unary operator: \"ln\"",
      "Need exactly one argument for the unary operator: \"ln\""}},
    {"log",
     {"Need exactly one argument for the unary operator: \"log\"", kAccepted,
      "Need exactly one argument for the unary operator: \"log\"",
      "Need exactly one argument for the unary operator: \"log\""}},
    {"floor",
     {"Need exactly one argument for the unary operator: \"floor\"", kAccepted,
      "Need exactly one argument for the unary operator: \"floor\"",
      "Need exactly one argument for the unary operator: \"floor\""}},
    {"ceiling",
     {"Need exactly one argument for the unary operator: \"ceiling\"", kAccepted,
      "Need exactly one argument for the unary operator: \"ceiling\"",
      "Need exactly one argument for the unary operator: \"ceiling\""}},
    {"factorial",
     {"Need exactly one argument for the unary operator: \"factorial\"", kAccepted,
      "Need exactly one argument for the unary operator: \"factorial\"",
      "Need exactly one argument for the unary operator: \"factorial\""}},
    {"diff",
     {"diff operator requires at least one argument", kAccepted,
      "diff operator requires a \"bvar\" qualifier when two arguments are present",
      "diff operator expects exactly one or two arguments"}},
    {"eq",
     {"Need at least two arguments for the N-ary operator: \"eq\"",
      "Need at least two arguments for the N-ary operator: \"eq\"", kAccepted, kAccepted}},
    {"neq",
     {"Need exactly two arguments for the binary operator: \"neq\"",
      "Need exactly two arguments for the binary operator: \"neq\"", kAccepted,
      "Need exactly two arguments for the binary operator: \"neq\""}},
    {"gt",
     {"Need at least two arguments for the N-ary operator: \"gt\"",
      "Need at least two arguments for the N-ary operator: \"gt\"", kAccepted, kAccepted}},
    {"lt",
     {"Need at least two arguments for the N-ary operator: \"lt\"",
      "Need at least two arguments for the N-ary operator: \"lt\"", kAccepted, kAccepted}},
    {"geq",
     {"Need at least two arguments for the N-ary operator: \"geq\"",
      "Need at least two arguments for the N-ary operator: \"geq\"", kAccepted, kAccepted}},
    {"leq",
     {"Need at least two arguments for the N-ary operator: \"leq\"",
      "Need at least two arguments for the N-ary operator: \"leq\"", kAccepted, kAccepted}},
    {"and",
     {"Need at least two arguments for the N-ary operator: \"and\"",
      "Need at least two arguments for the N-ary operator: \"and\"", kAccepted, kAccepted}},
    {"or",
     {"Need at least two arguments for the N-ary operator: \"or\"",
      "Need at least two arguments for the N-ary operator: \"or\"", kAccepted, kAccepted}},
    {"xor",
     {"Need at least two arguments for the N-ary operator: \"xor\"",
      "Need at least two arguments for the N-ary operator: \"xor\"", kAccepted, kAccepted}},
    {"not",
     {"Need exactly one argument for the unary operator: \"not\"", kAccepted,
      "Need exactly one argument for the unary operator: \"not\"",
      "Need exactly one argument for the unary operator: \"not\""}},
    {"sin",
     {"Need exactly one argument for the unary operator: \"sin\"", kAccepted,
      "Need exactly one argument for the unary operator: \"sin\"",
      "Need exactly one argument for the unary operator: \"sin\""}},
    {"cos",
     {"Need exactly one argument for the unary operator: \"cos\"", kAccepted,
      "Need exactly one argument for the unary operator: \"cos\"",
      "Need exactly one argument for the unary operator: \"cos\""}},
    {"tan",
     {"Need exactly one argument for the unary operator: \"tan\"", kAccepted,
      "Need exactly one argument for the unary operator: \"tan\"",
      "Need exactly one argument for the unary operator: \"tan\""}},
    {"sec",
     {"Need exactly one argument for the unary operator: \"sec\"", kAccepted,
      "Need exactly one argument for the unary operator: \"sec\"",
      "Need exactly one argument for the unary operator: \"sec\""}},
    {"csc",
     {"Need exactly one argument for the unary operator: \"csc\"", kAccepted,
      "Need exactly one argument for the unary operator: \"csc\"",
      "Need exactly one argument for the unary operator: \"csc\""}},
    {"cot",
     {"Need exactly one argument for the unary operator: \"cot\"", kAccepted,
      "Need exactly one argument for the unary operator: \"cot\"",
      "Need exactly one argument for the unary operator: \"cot\""}},
    {"sinh",
     {"Need exactly one argument for the unary operator: \"sinh\"", kAccepted,
      "Need exactly one argument for the unary operator: \"sinh\"",
      "Need exactly one argument for the unary operator: \"sinh\""}},
    {"cosh",
     {"Need exactly one argument for the unary operator: \"cosh\"", kAccepted,
      "Need exactly one argument for the unary operator: \"cosh\"",
      "Need exactly one argument for the unary operator: \"cosh\""}},
    {"tanh",
     {"Need exactly one argument for the unary operator: \"tanh\"", kAccepted,
      "Need exactly one argument for the unary operator: \"tanh\"",
      "Need exactly one argument for the unary operator: \"tanh\""}},
    {"sech",
     {"Need exactly one argument for the unary operator: \"sech\"", kAccepted,
      "Need exactly one argument for the unary operator: \"sech\"",
      "Need exactly one argument for the unary operator: \"sech\""}},
    {"csch",
     {"Need exactly one argument for the unary operator: \"csch\"", kAccepted,
      "Need exactly one argument for the unary operator: \"csch\"",
      "Need exactly one argument for the unary operator: \"csch\""}},
    {"coth",
     {"Need exactly one argument for the unary operator: \"coth\"", kAccepted,
      "Need exactly one argument for the unary operator: \"coth\"",
      "Need exactly one argument for the unary operator: \"coth\""}},
    {"arcsin",
     {"Need exactly one argument for the unary operator: \"arcsin\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arcsin\"",
      "Need exactly one argument for the unary operator: \"arcsin\""}},
    {"arccos",
     {"Need exactly one argument for the unary operator: \"arccos\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arccos\"",
      "Need exactly one argument for the unary operator: \"arccos\""}},
    {"arctan",
     {"Need exactly one argument for the unary operator: \"arctan\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arctan\"",
      "Need exactly one argument for the unary operator: \"arctan\""}},
    {"arccosh",
     {"Need exactly one argument for the unary operator: \"arccosh\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arccosh\"",
      "Need exactly one argument for the unary operator: \"arccosh\""}},
    {"arccoth",
     {"Need exactly one argument for the unary operator: \"arccoth\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arccoth\"",
      "Need exactly one argument for the unary operator: \"arccoth\""}},
    {"arccsc",
     {"Need exactly one argument for the unary operator: \"arccsc\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arccsc\"",
      "Need exactly one argument for the unary operator: \"arccsc\""}},
    {"arccsch",
     {"Need exactly one argument for the unary operator: \"arccsch\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arccsch\"",
      "Need exactly one argument for the unary operator: \"arccsch\""}},
    {"arcsec",
     {"Need exactly one argument for the unary operator: \"arcsec\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arcsec\"",
      "Need exactly one argument for the unary operator: \"arcsec\""}},
    {"arcsech",
     {"Need exactly one argument for the unary operator: \"arcsech\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arcsech\"",
      "Need exactly one argument for the unary operator: \"arcsech\""}},
    {"arcsinh",
     {"Need exactly one argument for the unary operator: \"arcsinh\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arcsinh\"",
      "Need exactly one argument for the unary operator: \"arcsinh\""}},
    {"arctanh",
     {"Need exactly one argument for the unary operator: \"arctanh\"", kAccepted,
      "Need exactly one argument for the unary operator: \"arctanh\"",
      "Need exactly one argument for the unary operator: \"arctanh\""}},
};

// A second parameterized fixture on the same base, needed because a test class is tied to one
// parameter type.
class OperatorTable : public ValidatorTest, public ::testing::WithParamInterface<OperatorCase> {};

// Puts the operator on the right-hand side of an otherwise correct equation and tries it with none
// to three operands. Both validators must agree for each count, on the verdict and on the exact
// message.
TEST_P(OperatorTable, OperandCounts)
{
    const OperatorCase& c = GetParam();
    // Indexed by the number of operands, in step with `messages`. Only ci and cn are used, which
    // every operator in the table takes as operands, so nothing but the count, or for diff the
    // missing bvar, can be at fault.
    const char* const operands[] = {"", "<ci>a</ci>", "<ci>a</ci><cn>2</cn>", "<ci>a</ci><cn>2</cn><ci>c</ci>"};
    for (int count = 0; count < 4; ++count) {
        // For plus and a count of 2 this gives
        // <apply><eq/><ci>y</ci><apply><plus/><ci>a</ci><cn>2</cn></apply></apply>. When the
        // operator is eq, the inner one is an operand and follows the N-ary rule, not the rule for
        // the two sides of an equation.
        const std::string equation =
            std::string("<apply><eq/><ci>y</ci><apply><") + c.name + "/>" + operands[count] + "</apply></apply>";
        SCOPED_TRACE(equation);
        DOMElement* math = parse("<math>" + equation + "</math>");
        Lint lint;
        lint.check(math);
        // Compares pointers: kAccepted is null and the messages are literals, so no text is looked
        // at.
        if (c.messages[count] == kAccepted) {
            EXPECT_NO_THROW(MathML_EquationList list(math));
            EXPECT_TRUE(lint.violations.empty());
            // The checks below expect a failure, and failureOf() would report an accepted count as
            // an error.
            continue;
        }
        const MathML_Exception failure = failureOf([&] { MathML_EquationList list(math); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), c.messages[count]);
        EXPECT_EQ(failure.code, kEquation);
        // Asserted because the next lines take the front of the vector.
        ASSERT_EQ(lint.violations.size(), 1u);
        EXPECT_EQ(toUtf8(lint.violations.front().second.message.c_str()), c.messages[count]);
        // A wrong count breaks operator-arity for all operators except diff, whose count and bvar
        // failures share the rule diff-shape.
        EXPECT_STREQ(lint.violations.front().second.rule,
                     std::string(c.name) == "diff" ? "diff-shape" : "operator-arity");
    }
}

// One test for each operator, each running all four counts, so a wrong count of one operator shows
// up under that operator's index.
INSTANTIATE_TEST_SUITE_P(Validator, OperatorTable, ::testing::ValuesIn(kOperatorCases));

// Looks at the table alone, so it needs no fixture and parses nothing.
TEST(OperatorTableCases, EveryOperatorOnce)
{
    std::set<std::string> names;
    for (const OperatorCase& c : kOperatorCases)
        names.insert(c.name);
    // The set drops repeated names, so 47 distinct names in 47 rows mean that none is listed
    // twice; a repeated name would leave 46 here. A new operator needs a row in the table and a
    // change of both numbers.
    EXPECT_EQ(names.size(), 47u);
    EXPECT_EQ(std::size(kOperatorCases), 47u);
}

} // namespace
