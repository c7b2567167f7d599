// Serialises DOM nodes as XML text, escaping only what the report format needs escaped.
#include "DOMPrinter.hpp"

#include <iostream>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMEntity.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>

using xercesc::DOMNode;
using xercesc::XMLFormatter;
using xercesc::XMLString;

namespace {

XMLFormatter* gFormatter = nullptr;
const XMLCh* gEncodingName = nullptr;

const XMLCh gEndElement[] = u"</";
const XMLCh gStartPI[] = u"<?";
const XMLCh gEndPI[] = u"?>";
const XMLCh gXMLDecl1[] = u"<?xml version=\"";
const XMLCh gXMLDecl2[] = u"\" encoding=\"";
const XMLCh gXMLDecl3[] = u"\" standalone=\"";
const XMLCh gXMLDecl4[] = u"\"?>\n";
const XMLCh gStartCDATA[] = u"<![CDATA[";
const XMLCh gEndCDATA[] = u"]]>";
const XMLCh gStartComment[] = u"<!--";
const XMLCh gEndComment[] = u"-->";
const XMLCh gStartDoctype[] = u"<!DOCTYPE ";
const XMLCh gPublic[] = u"PUBLIC \"";
const XMLCh gSystem[] = u"SYSTEM \"";
const XMLCh gStartEntity[] = u"<!ENTITY ";
const XMLCh gNotation[] = u"NDATA \"";

// Writes names, values and fixed texts unescaped; a null or empty string writes nothing.
struct Out {
    Out& operator<<(const XMLCh* text)
    {
        if (text != nullptr && *text != 0)
            gFormatter->formatBuf(text, XMLString::stringLen(text), XMLFormatter::NoEscapes,
                                  XMLFormatter::DefaultUnRep);
        return *this;
    }
    Out& operator<<(XMLCh c)
    {
        gFormatter->formatBuf(&c, 1, XMLFormatter::NoEscapes, XMLFormatter::DefaultUnRep);
        return *this;
    }
};

// The library's own escape styles replace more (>, tabs, line ends), so the two sets that the
// output promises are applied here and the rest goes through unescaped.
void writeEscaped(const XMLCh* text, bool attribute)
{
    if (text == nullptr)
        return;
    const XMLCh* run = text;
    for (const XMLCh* p = text; *p != 0; ++p) {
        const XMLCh* replacement = nullptr;
        if (*p == u'&')
            replacement = u"&amp;";
        else if (*p == u'<')
            replacement = u"&lt;";
        else if (attribute && *p == u'"')
            replacement = u"&quot;";
        if (replacement == nullptr)
            continue;
        if (p > run)
            gFormatter->formatBuf(run, p - run, XMLFormatter::NoEscapes, XMLFormatter::DefaultUnRep);
        Out() << replacement;
        run = p + 1;
    }
    Out() << run;
}

// The library's map can hold one qualified name twice: it enters a DTD default for a prefixed
// attribute a second time, bound to another namespace. Written twice the name would make the
// output ill-formed, so only its first entry is written. The parser limits attributes per
// element, so the look-back costs nothing that matters.
bool writtenBefore(const xercesc::DOMNamedNodeMap* attributes, XMLSize_t index)
{
    const XMLCh* name = attributes->item(index)->getNodeName();
    for (XMLSize_t i = 0; i < index; ++i) {
        if (XMLString::equals(attributes->item(i)->getNodeName(), name))
            return true;
    }
    return false;
}

bool hasXmlDeclaration(const xercesc::DOMDocument* document)
{
    // The parser records a declaration's encoding only when there was a declaration.
    return document->getXmlEncoding() != nullptr;
}

void writeXmlDeclaration(const xercesc::DOMDocument* document)
{
    Out() << gXMLDecl1 << document->getXmlVersion() << gXMLDecl2 << gEncodingName;
    if (document->getXmlStandalone())
        Out() << gXMLDecl3 << u"yes";
    Out() << gXMLDecl4;
}

// Writes what comes before a node's children; true when its children are to be written next.
bool open(const DOMNode* node, std::ostream& stream)
{
    Out out;
    const XMLCh* name = node->getNodeName();
    const XMLCh* value = node->getNodeValue();
    switch (node->getNodeType()) {
    case DOMNode::ELEMENT_NODE: {
        out << u'<' << name;
        const xercesc::DOMNamedNodeMap* attributes = node->getAttributes();
        const XMLSize_t count = attributes != nullptr ? attributes->getLength() : 0;
        for (XMLSize_t i = 0; i < count; ++i) {
            const DOMNode* attribute = attributes->item(i);
            if (writtenBefore(attributes, i))
                continue;
            out << u' ' << attribute->getNodeName() << u'=' << u'"';
            writeEscaped(attribute->getNodeValue(), true);
            out << u'"';
        }
        if (node->getFirstChild() == nullptr) {
            out << u'/' << u'>';
            return false;
        }
        out << u'>';
        return true;
    }
    case DOMNode::TEXT_NODE:
        writeEscaped(value, false);
        return false;
    case DOMNode::CDATA_SECTION_NODE:
        out << gStartCDATA << value << gEndCDATA;
        return false;
    case DOMNode::ENTITY_REFERENCE_NODE:
        out << u'&' << name << u';';
        return false;
    case DOMNode::ENTITY_NODE: {
        const auto* entity = static_cast<const xercesc::DOMEntity*>(node);
        out << gStartEntity << name;
        if (entity->getPublicId() != nullptr)
            out << u' ' << gPublic << entity->getPublicId() << u'"';
        if (entity->getSystemId() != nullptr)
            out << u' ' << gSystem << entity->getSystemId() << u'"';
        if (entity->getNotationName() != nullptr)
            out << u' ' << gNotation << entity->getNotationName() << u'"';
        out << u'>' << u'\n';
        return false;
    }
    case DOMNode::PROCESSING_INSTRUCTION_NODE:
        out << gStartPI << name;
        if (value != nullptr && *value != 0)
            out << u' ' << value;
        out << gEndPI;
        return false;
    case DOMNode::COMMENT_NODE:
        out << gStartComment << value << gEndComment;
        return false;
    case DOMNode::DOCUMENT_NODE: {
        // The library keeps no XML declaration node: the declaration is written as the first child was.
        const auto* document = static_cast<const xercesc::DOMDocument*>(node);
        if (hasXmlDeclaration(document)) {
            writeXmlDeclaration(document);
            out << u'\n';
            stream.flush();
        }
        return node->getFirstChild() != nullptr;
    }
    case DOMNode::DOCUMENT_TYPE_NODE: {
        const auto* type = static_cast<const xercesc::DOMDocumentType*>(node);
        out << gStartDoctype << name;
        // The parser gives an empty public identifier, not none, to a document type with only a system one.
        if (type->getPublicId() != nullptr && *type->getPublicId() != 0) {
            out << u' ' << gPublic << type->getPublicId() << u'"';
            if (type->getSystemId() != nullptr)
                out << u' ' << u'"' << type->getSystemId() << u'"';
        } else if (type->getSystemId() != nullptr) {
            out << u' ' << gSystem << type->getSystemId() << u'"';
        }
        if (type->getInternalSubset() != nullptr)
            out << u'[' << type->getInternalSubset() << u']';
        out << u'>';
        return false;
    }
    default:
        std::cerr << "Unrecognized node type = " << static_cast<int>(node->getNodeType()) << std::endl;
        return false;
    }
}

void close(const DOMNode* node)
{
    if (node->getNodeType() == DOMNode::ELEMENT_NODE)
        Out() << gEndElement << node->getNodeName() << u'>';
}

// Walks the subtree without recursion, so that any nesting depth fits in the stack.
std::ostream& operator<<(std::ostream& stream, const DOMNode& root)
{
    const DOMNode* node = &root;
    while (true) {
        if (open(node, stream)) {
            node = node->getFirstChild();
            continue;
        }
        while (true) {
            if (node == &root)
                return stream;
            const DOMNode* parent = node->getParentNode();
            if (parent->getNodeType() == DOMNode::DOCUMENT_NODE) {
                Out() << u'\n';
                stream.flush();
            }
            if (node->getNextSibling() != nullptr) {
                node = node->getNextSibling();
                break;
            }
            node = parent;
            close(node);
        }
    }
}

} // namespace

DOMPrintFormatTarget::DOMPrintFormatTarget() : fStream(std::cout) {}

DOMPrintFormatTarget::DOMPrintFormatTarget(std::ostream& out) : fStream(out) {}

DOMPrintFormatTarget::~DOMPrintFormatTarget() = default;

void DOMPrintFormatTarget::writeChars(const XMLByte* const toWrite, const XMLSize_t count, XMLFormatter* const)
{
    fStream.write(reinterpret_cast<const char*>(toWrite), static_cast<std::streamsize>(count));
}

void DOMPrinter::EncodingRelease::operator()(XMLCh* name) const { XMLString::release(&name); }

DOMPrinter::DOMPrinter() : DOMPrinter(std::make_unique<DOMPrintFormatTarget>()) {}

DOMPrinter::DOMPrinter(std::unique_ptr<xercesc::XMLFormatTarget> target)
    : fFormatTarget(std::move(target)), fEncodingName(XMLString::replicate(u"UTF-8"))
{}

DOMPrinter::~DOMPrinter() = default;

void DOMPrinter::setEncoding() { fEncodingName.reset(XMLString::replicate(u"UTF-8")); }

void DOMPrinter::setEncoding(const char* encoding) { fEncodingName.reset(XMLString::transcode(encoding)); }

int DOMPrinter::setEncoding(const DOMNode* node)
{
    if (node == nullptr || node->getNodeType() != DOMNode::DOCUMENT_NODE)
        return 0;
    const XMLCh* encoding = static_cast<const xercesc::DOMDocument*>(node)->getXmlEncoding();
    if (encoding == nullptr || *encoding == 0)
        return 0;
    fEncodingName.reset(XMLString::replicate(encoding));
    return 1;
}

void DOMPrinter::print(const DOMNode* node)
{
    XMLFormatter formatter(fEncodingName.get(), fFormatTarget.get(), XMLFormatter::NoEscapes,
                           XMLFormatter::UnRep_CharRef);
    // The statics must not outlive this formatter, however print ends.
    struct Active {
        Active(XMLFormatter* formatter, const XMLCh* encoding)
        {
            // cppcheck-suppress danglingLifetime ; reset by the destructor below
            gFormatter = formatter;
            gEncodingName = encoding;
        }
        ~Active()
        {
            gFormatter = nullptr;
            gEncodingName = nullptr;
        }
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;
    } active(&formatter, fEncodingName.get());
    if (node != nullptr)
        std::cout << *node;
    Out() << u'\n';
    std::cout.flush();
}
