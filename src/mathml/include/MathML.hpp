// The validator's public face: its failure type, one equation and the equations of a math element.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

class MathML_Exception {
public:
    enum ExceptionCode : std::int32_t {
        UNKNOWN_ERR = 0,
        INVALID_EQUATION_ERR = 1,
        INVALID_ROOT_ERR = 2,
        DOM_MODIFICATION_ERR = 3,
        INVALID_ARGUMENTS_ERR = 4
    };

    MathML_Exception(xercesc::DOMNode* offending, std::u16string message, ExceptionCode kind)
        : code(kind), node(offending), msg(std::move(message))
    {}

    ExceptionCode code;
    // Not owned: a node of the parsed document (or of a validated copy), or nullptr.
    xercesc::DOMNode* node;
    std::u16string msg;
};

// Checks one equation (an apply whose first element child is eq) and holds its validated copy
// until destroyed. Every failure carries the input apply as its node.
class MathML_Equation {
public:
    // Releases a document, and with it every node made in it.
    struct DocumentRelease {
        void operator()(xercesc::DOMDocument* document) const { document->release(); }
    };
    using CopyDocument = std::unique_ptr<xercesc::DOMDocument, DocumentRelease>;

    MathML_Equation() = default;
    explicit MathML_Equation(xercesc::DOMNode* node);
    MathML_Equation(const MathML_Equation&) = delete;
    MathML_Equation& operator=(const MathML_Equation&) = delete;

    // The validated copy's root, a copy of the apply; nullptr after default construction.
    const xercesc::DOMNode* validatedCopy() const { return equation; }

private:
    // The document of this equation's own that holds the validated copy; nothing else is made in it.
    CopyDocument copies;
    // Root of the validated copy: a node of `copies` outside its tree.
    xercesc::DOMNode* equation = nullptr;
};

// Checks every equation directly under a math element; throws MathML_Exception at the first fault.
class MathML_EquationList {
public:
    MathML_EquationList() = default;
    explicit MathML_EquationList(xercesc::DOMNode* node);
};
