// Content MathML drawn as presentation MathML: a table of equations and their drawings, the mark, the bounds, and
// the drawings that the engine attaches to findings when asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileChecker.hpp"
#include "LintReader.hpp"
#include "Presentation.hpp"
#include "TreeBuilder.hpp"
#include "XercesSession.hpp"

using tarnwick::MathNode;
using tarnwick::lint::FileChecker;
using tarnwick::lint::Finding;
using tarnwick::lint::LintReader;
using tarnwick::lint::Profile;
using tarnwick::lint::TreeBuilder;
using tarnwick::present::draw;
using tarnwick::present::DrawLimits;

namespace {

const bool kXerces = tarnwick::testing::registerXercesSession();

// Draws the first statement of each math element as it is built; `mark` counts elements in document order from
// the statement (0 the statement itself), -1 for no mark.
class Drawing : public TreeBuilder {
public:
    Drawing(LintReader& reader, int mark, DrawLimits limits) : TreeBuilder(reader), fMark(mark), fLimits(limits) {}
    std::string drawn;

protected:
    void built(const MathNode& math) override
    {
        const MathNode* statement = math.firstChild;
        while (statement != nullptr && statement->kind != MathNode::Element)
            statement = statement->nextSibling;
        if (statement == nullptr)
            return;
        int index = 0;
        const MathNode* marked = fMark < 0 ? nullptr : find(*statement, index);
        drawn = draw(*statement, marked, fLimits);
    }

private:
    const MathNode* find(const MathNode& node, int& index) const
    {
        if (index++ == fMark)
            return &node;
        for (const MathNode* child = node.firstChild; child != nullptr; child = child->nextSibling) {
            if (child->kind != MathNode::Element)
                continue;
            if (const MathNode* found = find(*child, index))
                return found;
        }
        return nullptr;
    }

    int fMark;
    DrawLimits fLimits;
};

std::string drawXml(const std::string& xml, int mark = -1, Profile profile = Profile::Core, DrawLimits limits = {})
{
    LintReader reader;
    Drawing builder(reader, mark, limits);
    reader.setContentHandler(&builder);
    reader.setLexicalHandler(&builder);
    reader.setErrorHandler(&builder);
    builder.setProfile(profile);
    builder.begin("doc.xml");
    reader.parseMemory(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "doc.xml");
    builder.finish();
    reader.setContentHandler(nullptr);
    reader.setLexicalHandler(nullptr);
    reader.setErrorHandler(nullptr);
    return builder.drawn;
}

// The drawing of one content expression, without the <math> element around it.
std::string drawn(const std::string& content, int mark = -1)
{
    const std::string out = drawXml("<math xmlns=\"http://www.w3.org/1998/Math/MathML\">" + content + "</math>", mark);
    const std::string open = "<math display=\"block\">", close = "</math>";
    if (out.compare(0, open.size(), open) != 0 || out.size() < open.size() + close.size())
        return "unexpected: " + out;
    return out.substr(open.size(), out.size() - open.size() - close.size());
}

struct Case {
    const char* name;
    const char* content;
    const char* drawing;
};

class Drawn : public ::testing::TestWithParam<Case> {};

TEST_P(Drawn, AsPresentationMarkup) { EXPECT_EQ(drawn(GetParam().content), GetParam().drawing); }

// Shorthands for the expected markup.
#define MI(x) "<mi>" x "</mi>"
#define MN(x) "<mrow><mn>" x "</mn></mrow>"
#define ROW(x) "<mrow>" x "</mrow>"
#define PAREN(x) "<mrow><mo>(</mo>" x "<mo>)</mo></mrow>"
#define MO(x) "<mo>" x "</mo>"

const Case kCases[] = {
    {"Identifier", "<ci> V </ci>", MI("V")},
    {"Number", "<cn>1.5</cn>", MN("1.5")},
    {"ENotation", "<cn type=\"e-notation\">3.7<sep/>-6</cn>",
     "<mrow><mn>3.7</mn><mo>\u00D7</mo><msup><mn>10</mn><mn>-6</mn></msup></mrow>"},
    {"Constants", "<apply><plus/><pi/><exponentiale/><infinity/><true/></apply>",
     ROW(MI("\u03C0") MO("+") MI("e") MO("+") MI("\u221E") MO("+") MI("true"))},
    {"Equation", "<apply><eq/><ci>x</ci><cn>1</cn></apply>", ROW(MI("x") MO("=") MN("1"))},
    {"SumInProductIsBracketed", "<apply><times/><apply><plus/><ci>a</ci><ci>b</ci></apply><ci>c</ci></apply>",
     ROW(PAREN(ROW(MI("a") MO("+") MI("b"))) MO("\u22C5") MI("c"))},
    {"ProductInSumIsNot", "<apply><plus/><apply><times/><ci>a</ci><ci>b</ci></apply><ci>c</ci></apply>",
     ROW(ROW(MI("a") MO("\u22C5") MI("b")) MO("+") MI("c"))},
    {"RightOfMinusIsBracketed", "<apply><minus/><ci>a</ci><apply><minus/><ci>b</ci><ci>c</ci></apply></apply>",
     ROW(MI("a") MO("\u2212") PAREN(ROW(MI("b") MO("\u2212") MI("c"))))},
    {"LeftOfMinusIsNot", "<apply><minus/><apply><minus/><ci>a</ci><ci>b</ci></apply><ci>c</ci></apply>",
     ROW(ROW(MI("a") MO("\u2212") MI("b")) MO("\u2212") MI("c"))},
    {"UnaryMinusOfSum", "<apply><minus/><apply><plus/><ci>a</ci><ci>b</ci></apply></apply>",
     ROW(MO("\u2212") PAREN(ROW(MI("a") MO("+") MI("b"))))},
    {"UnaryMinusAfterPlusIsBracketed", "<apply><plus/><ci>a</ci><apply><minus/><ci>b</ci></apply></apply>",
     ROW(MI("a") MO("+") PAREN(ROW(MO("\u2212") MI("b"))))},
    {"SignedOperandOfRelationIsNot", "<apply><lt/><ci>V</ci><cn>-80</cn></apply>", ROW(MI("V") MO("&lt;") MN("-80"))},
    {"NegativeNumberAsBase", "<apply><power/><cn>-2</cn><ci>n</ci></apply>",
     ROW("<msup>" PAREN(MN("-2")) MI("n") "</msup>")},
    {"DivideIsAFraction", "<apply><divide/><apply><plus/><ci>a</ci><ci>b</ci></apply><ci>c</ci></apply>",
     ROW("<mfrac>" ROW(MI("a") MO("+") MI("b")) MI("c") "</mfrac>")},
    {"FractionAsBaseIsBracketed", "<apply><power/><apply><divide/><ci>a</ci><ci>b</ci></apply><cn>2</cn></apply>",
     ROW("<msup>" PAREN(ROW("<mfrac>" MI("a") MI("b") "</mfrac>")) MN("2") "</msup>")},
    {"PowerOfPowerIsBracketed", "<apply><power/><apply><power/><ci>a</ci><ci>b</ci></apply><ci>c</ci></apply>",
     ROW("<msup>" PAREN(ROW("<msup>" MI("a") MI("b") "</msup>")) MI("c") "</msup>")},
    {"SquareRoot", "<apply><root/><ci>x</ci></apply>", ROW("<msqrt>" MI("x") "</msqrt>")},
    {"CubeRoot", "<apply><root/><degree><cn>3</cn></degree><ci>x</ci></apply>",
     ROW("<mroot>" MI("x") MN("3") "</mroot>")},
    {"Exp", "<apply><exp/><ci>x</ci></apply>", ROW("<msup>" MI("e") MI("x") "</msup>")},
    {"Function", "<apply><sin/><ci>x</ci></apply>", ROW(MI("sin") MO("\u2061") PAREN(MI("x")))},
    {"LogWithBase", "<apply><log/><logbase><cn>2</cn></logbase><ci>x</ci></apply>",
     ROW("<msub>" MI("log") MN("2") "</msub>" MO("\u2061") PAREN(MI("x")))},
    {"Abs", "<apply><abs/><ci>x</ci></apply>", ROW(MO("|") MI("x") MO("|"))},
    {"Derivative", "<apply><diff/><bvar><ci>t</ci></bvar><ci>V</ci></apply>",
     ROW("<mrow><mfrac><mrow><mi>d</mi>" MI("V") "</mrow><mrow><mi>d</mi>" MI("t") "</mrow></mfrac></mrow>")},
    {"SecondDerivative", "<apply><diff/><bvar><ci>t</ci><degree><cn>2</cn></degree></bvar><ci>x</ci></apply>",
     ROW("<mrow><mfrac><mrow><msup><mi>d</mi>" MN("2") "</msup>" MI("x") "</mrow><mrow><mi>d</mi><msup>" MI("t")
             MN("2") "</msup></mrow></mfrac></mrow>")},
    {"DerivativeOfExpression",
     "<apply><diff/><bvar><ci>t</ci></bvar><apply><plus/><ci>a</ci><ci>b</ci></apply></apply>",
     ROW("<mrow><mfrac><mrow><mi>d</mi></mrow><mrow><mi>d</mi>" MI("t") "</mrow></mfrac>" PAREN(
         ROW(MI("a") MO("+") MI("b"))) "</mrow>")},
    {"Piecewise",
     "<piecewise><piece><cn>0</cn><apply><lt/><ci>x</ci><cn>0</cn></apply></piece><otherwise><ci>x</ci></otherwise>"
     "</piecewise>",
     "<mrow><mo stretchy=\"true\">{</mo><mtable class=\"tw-cases\"><mtr><mtd>" MN(
         "0") "</mtd><mtd><mtext>if\u2002</mtext>" ROW(MI("x") MO("&lt;")
                                                           MN("0")) "</mtd></mtr><mtr><mtd>" MI("x") "</"
                                                                                                     "mtd><mtd><mtext>"
                                                                                                     "otherwise</"
                                                                                                     "mtext></mtd></"
                                                                                                     "mtr></mtable></"
                                                                                                     "mrow>"},
    {"LogicAndRelations",
     "<apply><and/><apply><gt/><ci>x</ci><cn>0</cn></apply><apply><or/><ci>a</ci><ci>b</ci></apply></apply>",
     ROW(ROW(MI("x") MO("&gt;") MN("0")) MO("\u2227") PAREN(ROW(MI("a") MO("\u2228") MI("b"))))},
    {"NestedRelationIsBracketed", "<apply><eq/><ci>b</ci><apply><lt/><ci>x</ci><ci>y</ci></apply></apply>",
     ROW(MI("b") MO("=") PAREN(ROW(MI("x") MO("&lt;") MI("y"))))},
    {"UnknownOperatorByName", "<apply><csymbol>f</csymbol><ci>x</ci></apply>",
     ROW("<mtext class=\"tw-unknown\">csymbol</mtext>" PAREN(MI("x")))},
    {"UnknownElementByName", "<apply><plus/><mn>1</mn><ci>x</ci></apply>",
     ROW("<mrow class=\"tw-unknown\"><mtext>\u27E8mn\u27E9</mtext><mtext>1</mtext></mrow>" MO("+") MI("x"))},
    {"WrongArityKeepsOperands", "<apply><divide/><ci>a</ci></apply>",
     ROW("<mtext class=\"tw-unknown\">divide</mtext>" PAREN(MI("a")))},
    {"MarkupInTextIsEscaped", "<apply><eq/><ci>&lt;script&gt;x&amp;</ci><cn>'\"</cn></apply>",
     ROW(MI("&lt;script&gt;x&amp;") MO("=") MN("&#39;&quot;"))},
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Table, Drawn, ::testing::ValuesIn(kCases), caseName);

TEST(Drawing, MarksTheElementOrTheExpressionAroundIt)
{
    const char* eq = "<apply><eq/><ci>y</ci><apply><divide/><ci>a</ci><ci>b</ci><ci>c</ci></apply></apply>";
    // 0 apply, 1 eq, 2 ci y, 3 apply, 4 divide, 5 ci a
    EXPECT_EQ(drawn(eq, 2).find("<mrow class=\"tw-mark\"><mi>y</mi></mrow>") != std::string::npos, true)
        << drawn(eq, 2);
    // The operator has no drawing of its own: its apply is marked.
    const std::string atOperator = drawn(eq, 4);
    EXPECT_NE(atOperator.find("<mrow class=\"tw-mark\"><mrow><mtext class=\"tw-unknown\">divide"), std::string::npos)
        << atOperator;
    EXPECT_EQ(drawn(eq, -1).find("tw-mark"), std::string::npos);
    // The degree of a derivative's bvar marks the derivative.
    const std::string atBvar =
        drawn("<apply><diff/><bvar><ci>t</ci><degree><ci>n</ci></degree></bvar><ci>x</ci></apply>", 4);
    EXPECT_EQ(atBvar.rfind("<mrow class=\"tw-mark\">", 0), 0U) << atBvar;
}

TEST(Drawing, UnitsUnderACellmlProfile)
{
    const std::string model =
        "<model xmlns=\"http://www.cellml.org/cellml/1.1#\" xmlns:cellml=\"http://www.cellml.org/cellml/1.1#\" "
        "name=\"m\"><component name=\"c\"><variable name=\"x\" units=\"millivolt\"/>"
        "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><eq/><ci>x</ci>"
        "<cn cellml:units=\"millivolt\">1.5</cn></apply></math></component></model>";
    const std::string out = drawXml(model, -1, Profile::Cellml);
    EXPECT_NE(out.find("<mn>1.5</mn><mspace width=\"0.25em\"></mspace><mtext class=\"tw-units\">millivolt</mtext>"),
              std::string::npos)
        << out;
}

// A deep or long equation is cut to ellipses, the markup staying well formed (as many opening as closing tags).
TEST(Drawing, BoundedInDepthAndSize)
{
    std::string deep;
    for (int i = 0; i < 400; ++i)
        deep += "<apply><minus/>";
    deep += "<ci>x</ci>";
    for (int i = 0; i < 400; ++i)
        deep += "</apply>";
    std::string wide = "<apply><plus/>";
    for (int i = 0; i < 5000; ++i)
        wide += "<ci>v" + std::to_string(i) + "</ci>";
    wide += "</apply>";
    for (const std::string& content : {deep, wide}) {
        const std::string out = drawn(content);
        EXPECT_LT(out.size(), 20000U);
        EXPECT_NE(out.find("<mi class=\"tw-cut\">\u2026</mi>"), std::string::npos);
        std::size_t opening = 0, closing = 0;
        for (std::size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1))
            ++(out[at + 1] == '/' ? closing : opening);
        EXPECT_EQ(opening, closing);
    }
}

// The engine draws the first findings of each rule in each document, and none unless asked.
TEST(Drawing, AttachedToTheFirstFindingsOfEachRule)
{
    std::string doc = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
    for (int i = 0; i < 3; ++i)
        doc += "<apply><eq/><ci>x</ci><cn>1,5</cn></apply>";
    doc += "<apply><eq/><ci>x'</ci><cn>1</cn></apply></math>";
    FileChecker checker;
    std::vector<Finding> plain = checker.checkMemory(doc.data(), doc.size(), "doc.xml", "doc.xml");
    ASSERT_EQ(plain.size(), 4U);
    for (const Finding& finding : plain)
        EXPECT_TRUE(finding.drawing.empty());
    checker.setDrawPerRule(2);
    for (int run = 0; run < 2; ++run) { // the count starts again with each document
        const std::vector<Finding> drawnFindings = checker.checkMemory(doc.data(), doc.size(), "doc.xml", "doc.xml");
        ASSERT_EQ(drawnFindings.size(), 4U);
        EXPECT_NE(drawnFindings[0].drawing.find("<mrow class=\"tw-mark\"><mrow><mn>1,5</mn></mrow></mrow>"),
                  std::string::npos)
            << drawnFindings[0].drawing;
        EXPECT_FALSE(drawnFindings[1].drawing.empty());
        EXPECT_TRUE(drawnFindings[2].drawing.empty());
        EXPECT_EQ(drawnFindings[3].rule, "ci-token");
        EXPECT_NE(drawnFindings[3].drawing.find("<mrow class=\"tw-mark\"><mi>x&#39;</mi></mrow>"), std::string::npos);
    }
}

} // namespace
