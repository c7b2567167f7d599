// The least any checker on this parser can do: parse the file with the checker's parser
// configuration and visit every node of every math element once. Keeps the library's defaults
// (memory manager, allocator, buffers) and sets no limits.
#include <cstdio>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "MathMLNamespace.hpp"
#include "ParseGuard.hpp"

using namespace xercesc;

namespace {

struct Tally {
    unsigned long elements = 0;
    unsigned long characters = 0;
};

// Pre-order, without recursion, never leaving the subtree of `root`.
void walk(const DOMNode* root, Tally& tally)
{
    const DOMNode* node = root;
    while (node != nullptr) {
        if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
            ++tally.elements;
            tally.characters += XMLString::stringLen(static_cast<const DOMElement*>(node)->getTagName());
        } else if (node->getNodeType() == DOMNode::TEXT_NODE) {
            tally.characters += XMLString::stringLen(node->getNodeValue());
        }
        if (const DOMNode* child = node->getFirstChild()) {
            node = child;
            continue;
        }
        while (node != root && node->getNextSibling() == nullptr)
            node = node->getParentNode();
        node = node == root ? nullptr : node->getNextSibling();
    }
}

int run(const char* path)
{
    XercesDOMParser parser;
    tarnwick::configureParser(parser);
    parser.parse(path);
    if (parser.getErrorCount() > 0)
        return 1;
    DOMNodeList* maths = parser.getDocument()->getElementsByTagNameNS(tarnwick::kMathMLNamespace, u"math");
    Tally tally;
    const XMLSize_t count = maths->getLength();
    for (XMLSize_t i = 0; i < count; ++i)
        walk(maths->item(i), tally);
    std::printf("%lu math elements, %lu elements, %lu characters\n", static_cast<unsigned long>(count), tally.elements,
                tally.characters);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <XML file>\n", argv[0]);
        return 2;
    }
    XMLPlatformUtils::Initialize();
    int status = 1;
    try {
        status = run(argv[1]);
    } catch (const XMLException&) {
        std::fprintf(stderr, "parse failed\n");
    }
    XMLPlatformUtils::Terminate();
    return status;
}
