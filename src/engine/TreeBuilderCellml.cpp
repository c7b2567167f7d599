// The builder's side of the CellML profiles: which rules a document gets, what the tree keeps for
// them, and where their findings point.
#include "TreeBuilder.hpp"

#include <xercesc/util/XMLString.hpp>

#include "MathMLNamespace.hpp"

namespace tarnwick::lint {

void TreeBuilder::chooseProfile(const XMLCh* uri, const XMLCh* localname, Position root)
{
    if (fProfile != Profile::Cellml && chooseSbml(uri, localname, root))
        return;
    if (const std::optional<CellmlVersion> version = cellmlVersionOf(uri, localname)) {
        fCellml = true;
        fMathUri = nullptr;
        fCellmlUri = nullptr;
        fProfileName = cellmlProfileName(*version);
        fScope.begin(*version);
        return;
    }
    if (fProfile != Profile::Cellml)
        return;
    notModel(localname, root, "not-cellml-model", "The document is not a CellML model",
             "\" is no model element in the CellML 1.0, 1.1 or 2.0 namespace");
}

void TreeBuilder::notModel(const XMLCh* localname, Position root, const char* rule, const char* what, const char* why)
{
    fUnchecked = true;
    Finding finding;
    finding.file = fDisplay;
    finding.at = root;
    finding.rule = rule;
    std::string name;
    appendShownUtf8(name, localname);
    finding.message = std::string(what) + ": its root element \"" + name + why;
    finding.path = "/" + name + "[1]";
    fContent.push_back(std::move(finding));
}

void TreeBuilder::startCellmlElement(const XMLCh* uri, const XMLCh* localname, const xercesc::Attributes& attributes)
{
    // The parser hands the same pointer for the same namespace throughout a document.
    if (uri != fMathUri) {
        fCurrent->foreign = !xercesc::XMLString::equals(uri, kMathMLNamespace);
        if (!fCurrent->foreign)
            fMathUri = uri;
    }
    // Every element in math comes here; only a cn is read further.
    if (fCurrent->foreign || localname[0] != u'c' || localname[1] != u'n' || localname[2] != 0)
        return;
    // Only what the rules read, with the namespace as one of three constants.
    const XMLCh* const cellml = cellmlNamespace(fScope.version());
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const XMLCh* const name = attributes.getLocalName(i);
        const XMLCh* kept = nullptr;
        for (const XMLCh* read : {kCnUnits, kCnType, kCnBase}) {
            if (name[0] == read[0] && xercesc::XMLString::equals(name, read))
                kept = read;
        }
        if (kept == nullptr)
            continue;
        const XMLCh* const at = attributes.getURI(i);
        if (at != nullptr && at != fCellmlUri && xercesc::XMLString::equals(at, cellml))
            fCellmlUri = at;
        const XMLCh* const space = at == nullptr || *at == 0 ? kNoNamespace : at == fCellmlUri ? cellml : u"#other";
        fTree.addAttribute(fCurrent, space, kept, attributes.getValue(i));
    }
}

void TreeBuilder::checkCellml(const MathNode& math)
{
    fScope.check(
        math,
        [this](const MathNode& node, const MathNode& statement, const char* rule) {
            Finding finding = placed(node, statement);
            drawInto(finding, rule, statement, node);
            return finding;
        },
        fContent);
}

} // namespace tarnwick::lint
