// The builder's side of the SBML profile: which documents get it, what the tree keeps of the attributes inside
// their math, and where its findings point.
#include <xercesc/util/XMLString.hpp>

#include "MathMLNamespace.hpp"
#include "TreeBuilder.hpp"

namespace tarnwick::lint {

namespace {

using xercesc::XMLString;

// The SBML Level 3 version whose core namespace `uri` is, for a bare formula's sbml:units.
std::optional<SbmlVersion> level3Of(const XMLCh* uri)
{
    for (const SbmlVersion version : {SbmlVersion::L3V1, SbmlVersion::L3V2}) {
        if (XMLString::equals(uri, sbmlNamespace(version)))
            return version;
    }
    return std::nullopt;
}

} // namespace

bool TreeBuilder::chooseSbml(const XMLCh* uri, const XMLCh* localname, Position root)
{
    if (const std::optional<SbmlVersion> version = sbmlVersionOf(uri, localname)) {
        fSbml = true;
        fMathUri = nullptr;
        fProfileName = sbmlProfileName(*version);
        fSbmlScope.begin(*version, false);
        return true;
    }
    if (fProfile != Profile::Sbml)
        return false;
    if (XMLString::equals(localname, u"math") && XMLString::equals(uri, kMathMLNamespace)) {
        // A formula without its model: the most permissive version, unless it names another.
        fSbml = true;
        fMathUri = nullptr;
        fSbmlScope.begin(SbmlVersion::L3V2, true);
        return true;
    }
    notModel(localname, root, "not-sbml-model", "The document is not an SBML model",
             "\" is no sbml element in an SBML Level 2 or 3 namespace, nor a bare math element");
    return true;
}

void TreeBuilder::startSbmlElement(const XMLCh* uri, const xercesc::Attributes& attributes)
{
    // The parser hands the same pointer for the same namespace throughout a document.
    if (uri != fMathUri) {
        fCurrent->foreign = !XMLString::equals(uri, kMathMLNamespace);
        if (!fCurrent->foreign)
            fMathUri = uri;
    }
    if (fCurrent->foreign)
        return;
    const XMLCh* const sbml = sbmlNamespace(fSbmlScope.version());
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
        const XMLCh* const qname = attributes.getQName(i);
        if (XMLString::startsWith(qname, u"xmlns") && (qname[5] == 0 || qname[5] == u':'))
            continue;
        const XMLCh* const name = attributes.getLocalName(i);
        const XMLCh* const at = attributes.getURI(i);
        const bool plain = at == nullptr || *at == 0;
        if (plain &&
            (XMLString::equals(name, u"style") || XMLString::equals(name, u"class") || XMLString::equals(name, u"id")))
            continue;
        // Only what the rules read, with names as constants.
        const XMLCh* kept = nullptr;
        for (const XMLCh* read : {u"type", u"encoding", u"definitionURL"}) {
            if (plain && XMLString::equals(name, read))
                kept = read;
        }
        if (kept != nullptr) {
            fTree.addAttribute(fCurrent, u"", kept, attributes.getValue(i));
            continue;
        }
        if (!plain && XMLString::equals(name, u"units")) {
            bool ours = XMLString::equals(at, sbml);
            if (!ours && fSbmlScope.bare()) {
                if (const std::optional<SbmlVersion> version = level3Of(at)) {
                    fSbmlScope.bareVersion(*version);
                    ours = true;
                }
            }
            if (ours) {
                fTree.addAttribute(fCurrent, kSbmlUnitsUri, u"units", attributes.getValue(i));
                continue;
            }
        }
        fTree.addAttribute(fCurrent, kSbmlOtherUri, kSbmlOtherUri, qname);
    }
}

void TreeBuilder::checkSbml(const MathNode& math) { fSbmlScope.check(math, fContent); }

} // namespace tarnwick::lint
