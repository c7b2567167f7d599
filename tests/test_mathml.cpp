// Unit tests of the validator's routines: the shape of the validated copy, the node that a failure
// carries, and the failures that no document handed to the program can provoke.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMText.hpp>

#include "MathML.hpp"
#include "MathMLDetail.hpp"
#include "XmlFixture.hpp"

namespace {

using namespace mathml::detail;
using tarnwick::testing::toUtf8;
using xercesc::DOMDocument;
using xercesc::DOMElement;

constexpr auto kEquation = MathML_Exception::INVALID_EQUATION_ERR;
constexpr auto kRoot = MathML_Exception::INVALID_ROOT_ERR;
constexpr auto kModification = MathML_Exception::DOM_MODIFICATION_ERR;
constexpr auto kArguments = MathML_Exception::INVALID_ARGUMENTS_ERR;

// Tags, attributes and text of a subtree; anything else shows up as a marker.
std::string markup(const DOMNode* node)
{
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
        if (node->getFirstChild() == nullptr)
            return text + "/>";
        text += ">";
        for (const DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
            text += markup(child);
        return text + "</" + toUtf8(node->getNodeName()) + ">";
    }
    default:
        return "{node type " + std::to_string(node->getNodeType()) + "}";
    }
}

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
    try {
        call();
    } catch (const MathML_Exception& failure) {
        return failure;
    }
    ADD_FAILURE() << "no MathML_Exception was thrown";
    return MathML_Exception(nullptr, u"(none)", MathML_Exception::UNKNOWN_ERR);
}

using Routine = void (*)(DOMNode*, DOMNode*);

struct DocumentRelease {
    void operator()(DOMDocument* document) const { document->release(); }
};

class ValidatorTest : public tarnwick::testing::XmlTest {
protected:
    // Parses the fragments side by side under one root: a second parse would release the first
    // document, and with it the scratch elements made in it.
    template <typename Case>
    std::vector<DOMElement*> parseEach(const Case* begin, const Case* end)
    {
        std::string xml = "<math>";
        for (const Case* c = begin; c != end; ++c)
            xml += c->input;
        std::vector<DOMElement*> elements;
        for (DOMNode* e = getFirstChildElement(parse(xml + "</math>")); e != nullptr; e = getNextSiblingElement(e))
            elements.push_back(static_cast<DOMElement*>(e));
        EXPECT_EQ(elements.size(), static_cast<std::size_t>(end - begin));
        elements.resize(static_cast<std::size_t>(end - begin));
        return elements;
    }
};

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
        DOMElement* out = scratchElement();
        addArgument(inputs[i], out);
        EXPECT_EQ(childrenMarkup(out), cases[i].copy) << cases[i].input;
    }
}

TEST_F(ValidatorTest, TokenCopyHoldsOneTextNodeWithTheJoinedTrimmedContent)
{
    parse("<math/>");
    DOMElement* cn = document()->createElement(u"cn");
    cn->setAttribute(u"type", u"real");
    cn->appendChild(document()->createTextNode(u" 2."));
    cn->appendChild(document()->createTextNode(u"5 "));
    document()->getDocumentElement()->appendChild(cn);

    DOMElement* out = scratchElement();
    addArgument(cn, out);
    const DOMNode* copy = out->getFirstChild();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(markup(copy), "<cn type=\"real\">2.5</cn>");
    ASSERT_NE(copy->getFirstChild(), nullptr);
    EXPECT_EQ(copy->getFirstChild(), copy->getLastChild());
    EXPECT_EQ(copy->getFirstChild()->getNodeType(), DOMNode::TEXT_NODE);
}

TEST_F(ValidatorTest, EveryConstantIsCopiedEmptyUnlessItHoldsAnElement)
{
    const char* const names[] = {"true", "false", "notanumber", "pi", "infinity", "exponentiale"};
    std::string xml = "<math>";
    for (const std::string tag : names) {
        xml.append("<").append(tag).append(">3.14<!-- c --></").append(tag).append(">");
        xml.append("<").append(tag).append("><cn>1</cn></").append(tag).append(">");
    }
    DOMNode* withText = getFirstChildElement(parse(xml + "</math>"));
    for (const std::string tag : names) {
        DOMNode* withElement = getNextSiblingElement(withText);

        DOMElement* out = scratchElement();
        addArgument(withText, out);
        EXPECT_EQ(childrenMarkup(out), "<" + tag + "/>");

        DOMElement* untouched = scratchElement();
        const MathML_Exception failure = failureOf([&] { addArgument(withElement, untouched); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), "The constant \"" + tag + "\" needs to be an empty element");
        EXPECT_EQ(failure.code, kEquation);
        EXPECT_EQ(failure.node, withElement);
        EXPECT_EQ(untouched->getFirstChild(), nullptr);
        withText = getNextSiblingElement(withElement);
    }
}

TEST_F(ValidatorTest, RoutinesRejectNullAndNonElementNodes)
{
    DOMElement* root =
        parse("<math><ci>x</ci><otherwise><cn>1</cn></otherwise><degree><cn>2</cn></degree> text </math>");
    DOMNode* ci = getFirstChildElement(root);
    DOMNode* otherwise = getNextSiblingElement(ci);
    DOMNode* degree = getNextSiblingElement(otherwise);
    DOMNode* text = root->getLastChild();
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
        DOMElement* out = scratchElement();
        const struct {
            DOMNode* in;
            DOMNode* out;
        } calls[] = {{nullptr, out}, {text, out}, {r.valid, nullptr}, {r.valid, text}};
        for (const auto& call : calls) {
            const MathML_Exception failure = failureOf([&] { r.routine(call.in, call.out); });
            EXPECT_EQ(toUtf8(failure.msg.c_str()), r.message);
            EXPECT_EQ(failure.code, kArguments) << r.message;
            EXPECT_EQ(failure.node, call.in) << r.message;
        }
        EXPECT_EQ(out->getFirstChild(), nullptr) << r.message;
    }
}

// Names that the callers in the validator never hand on, so no document can reach these.
TEST_F(ValidatorTest, RoutinesRejectNamesTheyDoNotKnow)
{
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
    for (std::size_t i = 0; i + 1 < inputs.size(); ++i) {
        DOMElement* out = scratchElement();
        const MathML_Exception failure = failureOf([&] { cases[i].routine(inputs[i], out); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), cases[i].message);
        EXPECT_EQ(failure.code, kEquation) << cases[i].input;
        EXPECT_EQ(failure.node, inputs[i]) << cases[i].input;
        EXPECT_EQ(out->getFirstChild(), nullptr) << cases[i].input;
    }

    DOMNode* op = getFirstChildElement(inputs.back());
    DOMElement* out = scratchElement();
    const MathML_Exception failure = failureOf([&] { addCalculusOperator(op, out, u"partialdiff"); });
    EXPECT_EQ(toUtf8(failure.msg.c_str()), "Invalid calculus operator: \"partialdiff\"");
    EXPECT_EQ(failure.code, kEquation);
    EXPECT_EQ(failure.node, op);
    EXPECT_EQ(out->getFirstChild(), nullptr);
}

// An output node of another document makes the library refuse every append.
TEST_F(ValidatorTest, RefusedAppendsBecomeModificationErrorsCarryingTheInput)
{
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
        {addQualifier, "<bvar><ci>t</ci></bvar>", "Error appending qualifier: \"bvar\""},
    };
    const std::unique_ptr<DOMDocument, DocumentRelease> other(
        xercesc::DOMImplementationRegistry::getDOMImplementation(u"Core")->createDocument());
    DOMElement* foreign = other->createElement(u"out");
    const auto inputs = parseEach(std::begin(cases), std::end(cases));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const MathML_Exception failure = failureOf([&] { cases[i].routine(inputs[i], foreign); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), cases[i].message);
        EXPECT_EQ(failure.code, kModification) << cases[i].input;
        EXPECT_EQ(failure.node, inputs[i]) << cases[i].input;
    }
    EXPECT_EQ(foreign->getFirstChild(), nullptr);
}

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
    for (std::size_t i = 0; i + 1 < inputs.size(); ++i) {
        const MathML_Exception failure = failureOf([&] { MathML_Equation equation(inputs[i]); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), cases[i].message);
        EXPECT_EQ(failure.code, kRoot) << cases[i].input;
        EXPECT_EQ(failure.node, inputs[i]) << cases[i].input;
    }

    for (DOMNode* node : {static_cast<DOMNode*>(nullptr), inputs.back()->getFirstChild()}) {
        const MathML_Exception failure = failureOf([&] { MathML_Equation equation(node); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), "Invalid MathML element for equation root");
        EXPECT_EQ(failure.code, kRoot);
        EXPECT_EQ(failure.node, node);
    }
}

// Whatever node a failure is raised on, even none, it leaves the equation carrying the equation's apply.
TEST_F(ValidatorTest, EveryFailureInsideAnEquationCarriesTheEquation)
{
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"<apply><eq/></apply>", "First argument is missing or incompatible with an \"eq\" operator"},
        {"<apply><eq/><ci>a</ci><ci>b</ci><ci>c</ci></apply>", "Too many arguments for an \"eq\" operator"},
        {"<apply><eq/><ci>y</ci><apply><plus/><ci>a</ci><apply><arccot/><ci>b</ci></apply></apply></apply>",
         "Invalid operator \"arccot\""},
        {"<apply><eq/><ci>y</ci><apply><plus/><ci>a</ci><apply><sin/><cn>1</cn><cn>2</cn></apply></apply></apply>",
         "Need exactly one argument for the unary operator: \"sin\""},
        {"<apply><eq/><ci>y</ci><piecewise><piece><cn>1</cn><apply><lt/><ci>t</ci><cn>1,5</cn></apply></piece>"
         "</piecewise></apply>",
         "Invalid number in cn argument"},
        {"<apply><eq/><apply><diff/><bvar><ci>t</ci><degree><cn>2</cn><cn>3</cn></degree></bvar><ci>x</ci></apply>"
         "<ci>y</ci></apply>",
         "Exactly one argument expected for qualifier: \"degree\""},
        {"<apply><eq/><ci>y</ci><apply><log/><logbase><ci>b'</ci></logbase><ci>x</ci></apply></apply>",
         "Invalid identifier in ci argument"},
        {"<apply><eq/><ci>y</ci><apply><diff/><bvar><ci>t</ci></bvar><true/></apply></apply>",
         "Argument is incompatible with an diff operator"},
    };
    const auto inputs = parseEach(std::begin(cases), std::end(cases));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const MathML_Exception failure = failureOf([&] { MathML_Equation equation(inputs[i]); });
        EXPECT_EQ(toUtf8(failure.msg.c_str()), cases[i].message);
        EXPECT_EQ(failure.code, kEquation) << cases[i].input;
        EXPECT_EQ(failure.node, inputs[i]) << cases[i].input;
    }

    // The list passes the equation's failure on as it is.
    DOMElement* math =
        parse("<math><apply><eq/><ci>a</ci><cn>1</cn></apply> <apply><eq/><ci>b</ci><cn>1 0</cn></apply></math>");
    const DOMNode* second = getNextSiblingElement(getFirstChildElement(math));
    const MathML_Exception failure = failureOf([&] { MathML_EquationList list(math); });
    EXPECT_EQ(toUtf8(failure.msg.c_str()), "Invalid number in cn argument");
    EXPECT_EQ(failure.code, kEquation);
    EXPECT_EQ(failure.node, second);
}

} // namespace
