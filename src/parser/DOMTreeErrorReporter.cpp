// Two-line parse error reports on standard error.
#include "DOMTreeErrorReporter.hpp"

#include <iostream>

#include "Transcode.hpp"

namespace {

void report(std::ostream& err, const char* kind, const xercesc::SAXParseException& e)
{
    err << kind << " at file \"" << tarnwick::Utf8(e.getSystemId()).c_str() << "\", line " << e.getLineNumber()
        << ", column " << e.getColumnNumber() << "\n   Message: " << tarnwick::Utf8(e.getMessage()).c_str()
        << std::endl;
}

} // namespace

void DOMTreeErrorReporter::warning(const xercesc::SAXParseException&) {}

void DOMTreeErrorReporter::error(const xercesc::SAXParseException& toCatch)
{
    sawErrors = true;
    report(fErr, "Error", toCatch);
}

void DOMTreeErrorReporter::fatalError(const xercesc::SAXParseException& toCatch)
{
    sawErrors = true;
    report(fErr, "Fatal Error", toCatch);
}

void DOMTreeErrorReporter::resetErrors() {}
