// The driver's run over a parsed document and its failure report, with the output in memory.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Driver.hpp"
#include "DriverDetail.hpp"
#include "XmlFixture.hpp"

namespace {

// The report of each code. Only a content failure shows its equation, so every row carries one.
struct ReportCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    MathML_Exception::ExceptionCode code;
    std::u16string message;
    std::string err;
    std::string out;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

// Written without white space or a namespace declaration, since the expected output repeats it
// exactly; the namespace is declared on the math element around it.
const char kEquation[] = "<apply><eq/><ci>x</ci><cn>1</cn></apply>";

// The five codes share three titles: INVALID_ROOT_ERR and INVALID_ARGUMENTS_ERR are reported as
// Unknown Error, like UNKNOWN_ERR. In the last row U+00E9 becomes the bytes C3 A9, and U+10000, a
// surrogate pair in UTF-16, becomes the four bytes F0 90 80 80 rather than two separately encoded
// halves.
const ReportCase kReports[] = {
    {"invalidEquation", MathML_Exception::INVALID_EQUATION_ERR, u"Invalid operator \"arccot\"",
     "An error ocurred while processing the MathML\n**Invalid Equation Error**\n"
     "  Message: Invalid operator \"arccot\"\n  Invalid MathML code:\n",
     std::string(kEquation) + "\n"},
    {"domModification", MathML_Exception::DOM_MODIFICATION_ERR, u"Error appending the ci element in addArgument()",
     "An error ocurred while processing the MathML\n**DOM Modification Error**\n"
     "  Message: Error appending the ci element in addArgument()\n",
     ""},
    {"unknown", MathML_Exception::UNKNOWN_ERR, u"An unknown exception occurred",
     "An error ocurred while processing the MathML\n**Unknown Error**\n  Message: An unknown exception occurred\n", ""},
    {"invalidRoot", MathML_Exception::INVALID_ROOT_ERR, u"root",
     "An error ocurred while processing the MathML\n**Unknown Error**\n  Message: root\n", ""},
    {"invalidArguments", MathML_Exception::INVALID_ARGUMENTS_ERR, u"arguments",
     "An error ocurred while processing the MathML\n**Unknown Error**\n  Message: arguments\n", ""},
    // The message is written in UTF-8.
    {"nonAscii", MathML_Exception::INVALID_EQUATION_ERR, u"Invalid operator \"\u00e9\U00010000\"",
     "An error ocurred while processing the MathML\n**Invalid Equation Error**\n"
     "  Message: Invalid operator \"\xc3\xa9\xf0\x90\x80\x80\"\n  Invalid MathML code:\n",
     std::string(kEquation) + "\n"},
};

// XmlTest already brings in the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring in a second copy of that base.
class Report : public tarnwick::testing::XmlTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Report, WritesTitleMessageAndEquation)
{
    const std::string xml = std::string("<math xmlns=\"http://www.w3.org/1998/Math/MathML\">") + kEquation + "</math>";
    // The first child is the apply element only because no white space stands between it and the
    // math start tag.
    xercesc::DOMNode* equation = parse(xml)->getFirstChild();
    std::ostringstream out;
    std::ostringstream err;
    // Both streams have the same type, so swapping them would still compile; the two comparisons
    // below would catch it.
    tarnwick::detail::reportFailure(MathML_Exception(equation, GetParam().message, GetParam().code), out, err);
    EXPECT_EQ(err.str(), GetParam().err);
    EXPECT_EQ(out.str(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Codes, Report, ::testing::ValuesIn(kReports),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// Whole runs over a parsed document.
struct RunCase {
    const char* name;
    const char* xml;
    int status;
    // Both expected texts are complete, so a stray line on either stream fails the case.
    const char* out;
    const char* err;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// In "none" the math element has no namespace and gets no header. In "passing" the prefixed and
// the default-namespace math elements count as 1 and 2, while the one in urn:other takes no
// number. In "secondFails" the second header is printed before its equation fails, and the run
// stops there: the third math element gets neither a header nor a report.
const RunCase kRuns[] = {
    {"none", "<model><math/></model>", 0, "", ""},
    // Any depth, any prefix, document order; other namespaces and other children of math are passed over.
    {"passing",
     "<model xmlns:m=\"http://www.w3.org/1998/Math/MathML\">"
     "<m:math><m:apply><eq/><ci>x</ci><cn>1</cn></m:apply></m:math>"
     "<c><math xmlns=\"urn:other\"><apply><eq/></apply></math>"
     "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><plus/></apply><ci>y</ci></math></c></model>",
     0, "Math element 1:\nMath element 2:\n", ""},
    {"secondFails",
     "<model xmlns=\"http://www.w3.org/1998/Math/MathML\">"
     "<math><apply><eq/><ci>x</ci><cn>1</cn></apply></math>"
     "<math><apply><eq/><ci>x</ci><apply><arccot/><ci>y</ci></apply></apply></math>"
     "<math><apply><eq/></apply></math></model>",
     1, "Math element 1:\nMath element 2:\n<apply><eq/><ci>x</ci><apply><arccot/><ci>y</ci></apply></apply>\n",
     "An error ocurred while processing the MathML\n**Invalid Equation Error**\n"
     "  Message: Invalid operator \"arccot\"\n  Invalid MathML code:\n"},
};

class Run : public tarnwick::testing::XmlTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(Run, WritesHeadersReportAndStatus)
{
    // The returned node is not needed here: the run starts from the whole document, which the
    // fixture hands out through document() once parsing is done.
    parse(GetParam().xml);
    std::ostringstream out;
    std::ostringstream err;
    // This call fills both streams, so it has to come before their contents are compared. A wrong
    // status does not end the test, and the text comparisons still run.
    EXPECT_EQ(checkDocument(document(), out, err), GetParam().status);
    EXPECT_EQ(out.str(), GetParam().out);
    EXPECT_EQ(err.str(), GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Documents, Run, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

} // namespace
