// Start-up, parse, the loop over math elements, failure reports and tear-down.
#include "Driver.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include "DOMPrinter.hpp"
#include "DOMTreeErrorReporter.hpp"
#include "DriverDetail.hpp"
#include "LimitedDOMParser.hpp"
#include "MathML.hpp"
#include "MathMLNamespace.hpp"
#include "StandardDescriptors.hpp"
#include "StreamCheck.hpp"
#include "Transcode.hpp"

using xercesc::XMLPlatformUtils;

namespace {

// Terminates the library when the run ends, however it ends.
struct XercesSession {
    XercesSession() { XMLPlatformUtils::Initialize(); }
    ~XercesSession() { XMLPlatformUtils::Terminate(); }
    XercesSession(const XercesSession&) = delete;
    XercesSession& operator=(const XercesSession&) = delete;
};

void announce(std::ostream& out, std::size_t index) { out << "Math element " << index + 1 << ":\n"; }

// The tests run the report's path alone, to compare the two paths' output byte for byte.
bool reportPathOnly()
{
    const char* value = std::getenv("TARNWICK_REPORT_PATH_ONLY");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// True when the document parsed cleanly.
bool parse(tarnwick::LimitedDOMParser& parser, const DOMTreeErrorReporter& reporter, const char* path,
           std::ostream& err)
{
    bool failed = false;
    try {
        parser.parseFile(path);
        failed = parser.getErrorCount() > 0;
    } catch (const xercesc::XMLException& e) {
        err << "An error occured during parsing\n   Message: " << tarnwick::Utf8(e.getMessage()).c_str() << std::endl;
        failed = true;
    } catch (const xercesc::DOMException& e) {
        err << "A DOM error occured during parsing\n   DOMException code: " << e.code << std::endl;
        failed = true;
    } catch (...) {
        err << "An error occured during parsing\n " << std::endl;
        failed = true;
    }
    return !failed && !reporter.getSawErrors();
}

// The report of a document that did not pass on the stream: the whole document parsed into a DOM,
// its parse problems or the first broken rule written as they always were. The first `passed` math
// elements passed on the stream.
int report(const char* path, std::size_t passed, std::ostream& out, std::ostream& err)
{
    // Declared in this order so that the reporter goes before the parser.
    auto parser = std::make_unique<tarnwick::LimitedDOMParser>();
    auto reporter = std::make_unique<DOMTreeErrorReporter>(err);
    parser->setErrorHandler(reporter.get());

    if (!parse(*parser, *reporter, path, err))
        return 1;
    return checkDocument(parser->getDocument(), out, err, passed);
}

int run(int argc, char* argv[])
{
    std::unique_ptr<XercesSession> session;
    try {
        session = std::make_unique<XercesSession>();
    } catch (const xercesc::XMLException& e) {
        std::cerr << "Error during Xerces-C Initialisation.\n  Exception message: "
                  << tarnwick::Utf8(e.getMessage()).c_str() << std::endl;
        return 1;
    }
    if (argc <= 1) {
        usage();
        return 1;
    }
    return checkFile(argv[argc - 1], std::cout, std::cerr);
}

// A run whose output was lost has failed, whatever it found.
int settleOutput(int status)
{
    std::cout.flush();
    if (!std::cout) {
        const int error = errno;
        std::cerr << "Error writing to standard output: " << std::strerror(error) << std::endl;
        return 1;
    }
    std::cerr.flush();
    return std::cerr ? status : 1;
}

} // namespace

namespace tarnwick::detail {

void reportFailure(const MathML_Exception& failure, std::ostream& out, std::ostream& err)
{
    const char* title = "**Unknown Error**";
    if (failure.code == MathML_Exception::INVALID_EQUATION_ERR)
        title = "**Invalid Equation Error**";
    else if (failure.code == MathML_Exception::DOM_MODIFICATION_ERR)
        title = "**DOM Modification Error**";
    err << "An error ocurred while processing the MathML" << std::endl;
    err << title << std::endl;
    err << "  Message: " << tarnwick::Utf8(failure.msg.c_str()).c_str() << std::endl;
    if (failure.code == MathML_Exception::INVALID_EQUATION_ERR) {
        err << "  Invalid MathML code:" << std::endl;
        DOMPrinter(std::make_unique<DOMPrintFormatTarget>(out)).print(failure.node);
    }
}

} // namespace tarnwick::detail

int checkFile(const char* path, std::ostream& out, std::ostream& err)
{
    try {
        // Decide on the stream, report on the DOM.
        tarnwick::StreamVerdict verdict;
        if (!reportPathOnly()) {
            verdict = tarnwick::decideOnStream(path);
            if (verdict.passed) {
                for (std::size_t i = 0; i < verdict.maths; ++i)
                    announce(out, i);
                return 0;
            }
        }
        return report(path, verdict.maths, out, err);
    } catch (...) {
        err << "An unknown exception occurred" << std::endl;
        return 1;
    }
}

int checkDocument(const xercesc::DOMDocument* document, std::ostream& out, std::ostream& err, std::size_t passed)
{
    // Taken out of the list before the first check. The list is live and would search the tree
    // again after any change to the document; the checks change nothing in it (each builds its
    // copy in a document of its own), but the loop need not rely on that.
    std::vector<xercesc::DOMNode*> elements;
    {
        xercesc::DOMNodeList* list = document->getElementsByTagNameNS(tarnwick::kMathMLNamespace, u"math");
        const XMLSize_t length = list->getLength();
        elements.reserve(length);
        for (XMLSize_t i = 0; i < length; ++i)
            elements.push_back(list->item(i));
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        announce(out, i);
        if (i < passed)
            continue;
        try {
            MathML_EquationList equations(elements[i]);
        } catch (const MathML_Exception& failure) {
            tarnwick::detail::reportFailure(failure, out, err);
            return 1;
        } catch (...) {
            err << "An unknown exception occurred\n";
            return 1;
        }
    }
    return 0;
}

void usage()
{
    std::cout << "\nUsage:\n"
                 "    Tarnwick [options] <XML file>\n\n"
                 "This program invokes the DOM parser, and builds the DOM tree.\n"
                 "It then traverses the DOM tree and prints the contents of the\n"
                 "tree for the specified XML file.\n\n"
                 "Options:\n"
                 "    -e          create entity reference nodes. Default is no expansion.\n"
                 "    -u=xxx      Handle unrepresentable chars [fail | rep | ref*].\n"
                 "    -v=xxx      Validation scheme [always | never | auto*].\n"
                 "    -n          Enable namespace processing. Default is off.\n"
                 "    -s          Enable schema processing. Default is off.\n"
                 "    -f          Enable full schema constraint checking. Defaults to off.\n"
                 "    -x=XXX      Use a particular encoding for output. Default is\n"
                 "                the same encoding as the input XML file. UTF-8 if\n"
                 "                input XML file has not XML declaration.\n"
                 "    -?          Show this help.\n\n"
                 "  * = Default if not provided explicitly.\n\n"
                 "The parser has intrinsic support for the following encodings:\n"
                 "    UTF-8, USASCII, ISO8859-1, UTF-16[BL]E, UCS-4[BL]E,\n"
                 "    WINDOWS-1252, IBM1140, IBM037.\n"
              << std::endl;
}

int tarnwickMain(int argc, char* argv[])
{
    tarnwick::holdClosedStandardDescriptors();
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (...) {
        // Nothing may end the process abnormally, not even a failure while a failure is reported.
        std::cerr << "An unknown exception occurred" << std::endl;
        status = 1;
    }
    return settleOutput(status);
}
