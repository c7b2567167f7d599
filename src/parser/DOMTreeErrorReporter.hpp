// Prints the parser's errors and fatal errors with file, line and column, and remembers them.
#pragma once

#include <iostream>

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

class DOMTreeErrorReporter : public xercesc::ErrorHandler {
public:
    explicit DOMTreeErrorReporter(std::ostream& err = std::cerr) : fErr(err) {}
    ~DOMTreeErrorReporter() override = default;

    // Warnings fail nothing and are not shown.
    void warning(const xercesc::SAXParseException& toCatch) override;
    void error(const xercesc::SAXParseException& toCatch) override;
    void fatalError(const xercesc::SAXParseException& toCatch) override;
    // Deliberately keeps sawErrors: once failed, the document stays failed.
    void resetErrors() override;

    bool getSawErrors() const { return sawErrors; }

private:
    std::ostream& fErr;
    bool sawErrors = false;
};
