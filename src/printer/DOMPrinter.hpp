// Writes a DOM subtree as XML text through the library's formatter.
#pragma once

#include <iosfwd>
#include <memory>

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

// Delivers the formatter's bytes to an ostream (standard output unless told otherwise).
class DOMPrintFormatTarget : public xercesc::XMLFormatTarget {
public:
    DOMPrintFormatTarget();
    explicit DOMPrintFormatTarget(std::ostream& out);
    ~DOMPrintFormatTarget() override;
    void writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                    xercesc::XMLFormatter* const formatter) override;

private:
    std::ostream& fStream;
};

class DOMPrinter {
public:
    DOMPrinter();
    // Writes to `target` instead of standard output; the printer takes ownership.
    explicit DOMPrinter(std::unique_ptr<xercesc::XMLFormatTarget> target);
    ~DOMPrinter();
    DOMPrinter(const DOMPrinter&) = delete;
    DOMPrinter& operator=(const DOMPrinter&) = delete;

    void setEncoding();
    void setEncoding(const char* encoding);
    // Takes the encoding that a document's XML declaration states; 1 when it did, else 0.
    int setEncoding(const xercesc::DOMNode* node);

    // The node and its subtree, then one line feed; a null node writes the line feed only.
    void print(const xercesc::DOMNode* node);

private:
    struct EncodingRelease {
        void operator()(XMLCh* name) const;
    };

    std::unique_ptr<xercesc::XMLFormatTarget> fFormatTarget;
    std::unique_ptr<XMLCh, EncodingRelease> fEncodingName;
};
