// The validator's public face: its failure type, one equation and the equations of a math element.
#pragma once

#include <cstdint>
#include <string>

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
    MathML_Equation() = default;
    explicit MathML_Equation(xercesc::DOMNode* node);
    ~MathML_Equation();
    MathML_Equation(const MathML_Equation&) = delete;
    MathML_Equation& operator=(const MathML_Equation&) = delete;

private:
    // Root of the validated copy: an orphan of the input's document, released with this object.
    xercesc::DOMNode* equation = nullptr;
};

// Checks every equation directly under a math element; throws MathML_Exception at the first fault.
class MathML_EquationList {
public:
    MathML_EquationList() = default;
    explicit MathML_EquationList(xercesc::DOMNode* node);
};
