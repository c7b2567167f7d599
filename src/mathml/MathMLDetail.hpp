// The validator's routines, visible to the validator's sources and its tests only.
#pragma once

#include <memory>

#include <xercesc/dom/DOMNode.hpp>

#include "MathML.hpp"

namespace mathml::detail {

using xercesc::DOMNode;

enum ArithmeticOrder { UNARY = 0, BINARY = 1, NARY = 2, UNARY_BINARY = 3 };

DOMNode* getFirstChildElement(const DOMNode* node);
DOMNode* getNextSiblingElement(const DOMNode* node);
bool testTagName(const DOMNode* node, const XMLCh* name);

// nullptr when nothing but white space is left.
std::unique_ptr<char[]> trimString(const char* text);

// The trimmed content of a cn / ci when every character is allowed, else nullptr.
std::unique_ptr<char[]> getValidNumber(const DOMNode* node);
std::unique_ptr<char[]> getValidIdentifier(const DOMNode* node);

// An empty document for validated copies. The routines below make every copy in the document of
// the output node that they are given, so the program hands them nodes of such a document.
MathML_Equation::CopyDocument newCopyDocument();

void addEq(DOMNode* node, DOMNode* parent);
void addArgument(DOMNode* in, DOMNode* out);
void addPiece(DOMNode* in, DOMNode* out);
void addQualifier(DOMNode* in, DOMNode* out);
void addArithmeticOperator(DOMNode* op, DOMNode* out, ArithmeticOrder order, const XMLCh* name);
void addCalculusOperator(DOMNode* op, DOMNode* out, const XMLCh* name);

} // namespace mathml::detail
