// The verdict's own way in: the scanner's events as the library's SAX2 reader would turn them into the
// content handler's, less what the verdict never reads (positions, entity boundaries, attributes).
#include "TreeBuilder.hpp"

#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/util/XMLString.hpp>

#include "MathMLNamespace.hpp"

namespace tarnwick::lint {

void TreeBuilder::ScannerEvents::startElement(const xercesc::XMLElementDecl& decl, unsigned int uriId,
                                              const XMLCh* prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>&,
                                              XMLSize_t, bool isEmpty, bool isRoot)
{
    TreeBuilder& builder = fBuilder;
    const xercesc::QName* name = decl.getElementName();
    const XMLCh* localname = name->getLocalPart();
    // The namespace's text only for a local name that could make a math element.
    const bool math =
        isMathLocalName(localname) && xercesc::XMLString::equals(builder.fReader.getURIText(uriId), kMathMLNamespace);
    // Before any name is looked up: the tree that goes may take the names kept so far with it.
    if (builder.fMathDepth == 0 && math)
        builder.beginMath();
    if (builder.fMathDepth > 0 || math) {
        // The qualified name as written, as the SAX2 reader makes it.
        MathTree::Name qname{};
        if (prefix == nullptr || *prefix == 0) {
            qname = nameAt(localname);
        } else if (xercesc::XMLString::equals(prefix, name->getPrefix())) {
            qname = nameAt(name->getRawName());
        } else {
            fQName.assign(prefix);
            fQName += u':';
            fQName += localname;
            qname = builder.fTree.name(fQName.data(), fQName.size());
        }
        if (builder.fMathDepth > 0)
            builder.addToMath(qname, math, Position{});
        else
            builder.addMathRoot(qname, 0, Position{});
    } else {
        // Only the depth: the levels' names and positions make paths, which a verdict does without.
        if (builder.fDepth == builder.fLevels.size())
            builder.fLevels.emplace_back();
        ++builder.fDepth;
    }
    if (!builder.fRootSeen) {
        builder.fRootSeen = true;
        builder.fReader.stopRecording();
    }
    if (isEmpty)
        endElement(decl, uriId, isRoot, prefix);
}

MathTree::Name TreeBuilder::ScannerEvents::nameAt(const XMLCh* qname)
{
    const std::uint32_t generation = fBuilder.fTree.namesGeneration();
    CachedName& cached = fNames[(reinterpret_cast<std::uintptr_t>(qname) >> 4) % fNames.size()];
    if (cached.text != qname || cached.generation != generation)
        cached = CachedName{qname, fBuilder.fTree.name(qname, xercesc::XMLString::stringLen(qname)), generation};
    return cached.name;
}

void TreeBuilder::ScannerEvents::startDocument()
{
    // The declarations of the last parse are gone, and their buffers may be reused for other names.
    fNames.fill(CachedName{});
    fBuilder.startDocument();
}

void TreeBuilder::ScannerEvents::endElement(const xercesc::XMLElementDecl&, unsigned int, bool, const XMLCh*)
{
    TreeBuilder& builder = fBuilder;
    if (builder.fMathDepth > 0) {
        builder.fCurrent = builder.fCurrent->parent;
        if (--builder.fMathDepth == 0)
            builder.checkTree();
    } else if (builder.fDepth > 0) {
        --builder.fDepth;
    }
}

void TreeBuilder::ScannerEvents::docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection)
{
    TreeBuilder& builder = fBuilder;
    if (builder.fMathDepth > 0 && builder.keepsText(builder.fCurrent))
        builder.fTree.addText(builder.fCurrent, chars, length, cdataSection ? MathNode::CData : MathNode::Text);
}

void TreeBuilder::ScannerEvents::ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool)
{
    // The DOM parser keeps it, merged with the text around it.
    TreeBuilder& builder = fBuilder;
    if (builder.fMathDepth > 0 && builder.keepsText(builder.fCurrent))
        builder.fTree.addText(builder.fCurrent, chars, length, MathNode::Text);
}

// The scanner reports the DTD's comments and processing instructions to the DTD's handler, not here.
void TreeBuilder::ScannerEvents::docComment(const XMLCh* comment)
{
    TreeBuilder& builder = fBuilder;
    if (builder.fMathDepth > 0)
        builder.fTree.addComment(builder.fCurrent, comment, xercesc::XMLString::stringLen(comment));
}

void TreeBuilder::ScannerEvents::docPI(const XMLCh* target, const XMLCh* data)
{
    TreeBuilder& builder = fBuilder;
    if (builder.fMathDepth > 0)
        builder.fTree.addProcessingInstruction(builder.fCurrent, target, data);
}

} // namespace tarnwick::lint
