// Builds each outermost MathML math element of a document as a compact tree while the document
// streams by, checks it when it ends, and collects the parse's problems and the content's findings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "CellmlScope.hpp"
#include "Finding.hpp"
#include "LintReader.hpp"
#include "MathTree.hpp"
#include "NameCounts.hpp"
#include "SbmlScope.hpp"
#include "ShownName.hpp"
#include "Suppressions.hpp"

namespace tarnwick::lint {

// The SAX2 handlers: content, lexical and error events of one document after another.
class TreeBuilder : public xercesc::DefaultHandler {
public:
    explicit TreeBuilder(LintReader& reader);
    ~TreeBuilder() override;
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    // The rules of the documents to come.
    void setProfile(Profile profile) { fProfile = profile; }
    // Only whether the documents pass matters, under the core rules: findings need no place, path or
    // text, and the trees keep only what those rules read (no text outside cn and ci).
    void setVerdictOnly(bool verdictOnly)
    {
        fVerdictOnly = verdictOnly;
        fTree.setCountPositions(!verdictOnly);
    }

    // Whether content findings carry their equation drawn (Finding::drawing): for at most `perRule` findings of each
    // rule in each document, 0 for none (the default, at no cost).
    void setDrawPerRule(std::size_t perRule) { fDrawPerRule = perRule; }

    // Before each document; `display` names it in findings.
    void begin(const std::string& display);
    // Where the units of a CellML model's expressions go, for an editor's hover; none (the default) keeps none.
    void recordUnits(std::vector<ExpressionUnits>* into)
    {
        fRecordUnits = into != nullptr;
        fScope.recordUnits(into, &fEnds);
    }
    // A library exception ended the parse; `message` is the text tarnwick prints for it.
    void parseException(const std::string& message);
    // After the parse: its problems, or, when there were none and the reader counted no error, the
    // content's findings. Leaves the builder ready for begin().
    std::vector<Finding> finish();

    // The scanner's own events, in place of the content and lexical handlers, for a verdict (setVerdictOnly,
    // the core profile): the reader then builds no qualified name, namespace text or attribute list for
    // them (GuardedParser::listenToScanner).
    xercesc::XMLDocumentHandler& scannerEvents() { return fScannerEvents; }
    // The math elements of the MathML namespace so far, at any depth, as getElementsByTagNameNS lists them.
    std::size_t mathElements() const { return fMathElements; }
    // Of those, the ones before the outermost math element in which the first content finding arose; 0
    // while none has.
    std::size_t mathElementsBeforeFinding() const { return fContent.empty() ? 0 : fBeforeFinding; }

    const MathTree& tree() const { return fTree; }
    // The inline suppressions of the document parsed last.
    const std::vector<Suppression>& suppressions();
    // The content findings of the document so far.
    std::size_t contentFindings() const { return fContent.size(); }

    // ContentHandler
    void setDocumentLocator(const xercesc::Locator* locator) override;
    void startDocument() override;
    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xercesc::Attributes& attributes) override;
    void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
    void characters(const XMLCh* chars, XMLSize_t length) override;
    void ignorableWhitespace(const XMLCh* chars, XMLSize_t length) override;
    void processingInstruction(const XMLCh* target, const XMLCh* data) override;
    // LexicalHandler
    void comment(const XMLCh* chars, XMLSize_t length) override;
    void startCDATA() override;
    void endCDATA() override;
    void startDTD(const XMLCh* name, const XMLCh* publicId, const XMLCh* systemId) override;
    void endDTD() override;
    void startEntity(const XMLCh* name) override;
    void endEntity(const XMLCh* name) override;
    // ErrorHandler
    void warning(const xercesc::SAXParseException& exception) override;
    void error(const xercesc::SAXParseException& exception) override;
    void fatalError(const xercesc::SAXParseException& exception) override;
    void resetErrors() override;

protected:
    // Each outermost math element once it is complete, before it is checked and dropped.
    virtual void built(const MathNode& math);

private:
    // Hands the scanner's events to the builder's verdict. Entity boundaries and the document's
    // declaration place findings, which a verdict does without.
    class ScannerEvents : public xercesc::XMLDocumentHandler {
    public:
        explicit ScannerEvents(TreeBuilder& builder) : fBuilder(builder) {}
        void docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
        void docComment(const XMLCh* comment) override;
        void docPI(const XMLCh* target, const XMLCh* data) override;
        void endDocument() override {}
        void endElement(const xercesc::XMLElementDecl& decl, unsigned int uriId, bool isRoot,
                        const XMLCh* prefix) override;
        void endEntityReference(const xercesc::XMLEntityDecl&) override {}
        void ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
        void resetDocument() override {}
        void startDocument() override;
        void startElement(const xercesc::XMLElementDecl& decl, unsigned int uriId, const XMLCh* prefix,
                          const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, XMLSize_t count, bool isEmpty,
                          bool isRoot) override;
        void startEntityReference(const xercesc::XMLEntityDecl&) override {}
        void XMLDecl(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*) override {}

    private:
        // The tree's name for the name text at `qname`, which is the buffer of an element declaration of
        // the library's and so holds the same text for the whole parse.
        MathTree::Name nameAt(const XMLCh* qname);

        TreeBuilder& fBuilder;
        std::u16string fQName; // prefix:local when the declaration's own prefix is another
        struct CachedName {
            const XMLCh* text;
            MathTree::Name name;
            std::uint32_t generation;
        };
        std::array<CachedName, 64> fNames{};
    };

    // An open element outside math, for the paths of the math elements below it.
    struct Level {
        std::u16string name;
        std::uint32_t position = 0;
        std::uint64_t stamp = 0; // new each time the level opens, and so for the path that leads to it
        NameCounts children;     // positions among same-named children
    };

    // An open general entity in content: what it interrupted.
    struct EntityLevel {
        const XMLCh* systemId;
        std::uint32_t file;
        bool anchored;
        Position anchor;
    };

    Position here() const { return fLocator == nullptr ? Position{} : locate(); }
    Position locate() const;
    // Whether text under `parent`, an open element of the tree, is kept.
    bool keepsText(const MathNode* parent) const;
    // Where the next start tag is placed: its own '<', or the '&' of the outermost internal entity reference open.
    Position placeOfNext() const { return fAnchored ? fAnchor : fLast; }
    // Where the comment that just ended starts; `content` says whether every byte before it gave an event.
    Position placeOfComment(const XMLCh* chars, std::size_t length, bool content) const;
    std::uint32_t fileIndex(const XMLCh* systemId);
    void noteFile(const MathNode* element);
    std::uint32_t fileOf(const MathNode& node);
    // Fills a finding's file and source for a place in the document (0) or in an entity file.
    void nameFile(std::uint32_t file, std::string& display, std::string& source) const;
    void nameFile(const XMLCh* systemId, std::string& display, std::string& source) const;
    void resetTree();
    // An element inside the math element being built; `math` says whether it is one itself.
    void addToMath(MathTree::Name name, bool math, Position at);
    // An outermost math element: the tree before it goes (and with it, when there were many, the names
    // interned so far), then its root is added; `position` is its place among its siblings.
    void beginMath();
    void addMathRoot(MathTree::Name name, std::uint32_t position, Position at);
    void chooseProfile(const XMLCh* uri, const XMLCh* localname, Position root);
    // The one finding of a document that is no model of the profile asked for; nothing more is checked.
    void notModel(const XMLCh* localname, Position root, const char* rule, const char* what, const char* why);
    void checkCellml(const MathNode& math);
    void startCellmlElement(const XMLCh* uri, const XMLCh* localname, const xercesc::Attributes& attributes);
    // SBML's side (TreeBuilderSbml.cpp): whether the root settled the profile as SBML's or as none.
    bool chooseSbml(const XMLCh* uri, const XMLCh* localname, Position root);
    void startSbmlElement(const XMLCh* uri, const xercesc::Attributes& attributes);
    void checkSbml(const MathNode& math);
    void problem(const char* rule, const xercesc::SAXParseException& exception);
    void checkTree();
    std::string pathOf(const MathNode& node);
    void drawInto(Finding& finding, std::string_view rule, const MathNode& equation, const MathNode& node);
    // A profile's finding about `node` within `statement`: its files, places, path and text.
    Finding placed(const MathNode& node, const MathNode& statement);
    // A finding about the element outside math that has just started at `at`.
    CellmlScope::Place placeOutside(Position at, std::string& paths) const;
    // "/name[position]", the name as shown.
    static void appendStep(std::string& path, std::u16string_view name, std::uint32_t position);
    static std::string textOf(const MathNode& node);

    LintReader& fReader;
    const xercesc::Locator* fLocator = nullptr;
    MathTree fTree;
    std::string fDisplay;

    // Where the last event ended: in content, every byte before a start tag belongs to some event.
    Position fLast;
    bool fVerdictOnly = false;
    bool fInDTD = false;
    bool fInCDATA = false;
    bool fRootSeen = false;
    // Only while units are recorded: where each element of the math element being built ends.
    bool fRecordUnits = false;
    std::unordered_map<const MathNode*, Position> fEnds;

    // The file that events come from and the internal entity references open in it. The locator counts places
    // in the innermost external entity (or the document); inside an internal entity it stays just past the
    // reference, so the elements from it are placed at the '&' of the outermost one instead.
    std::u16string fDocumentSystemId;
    const XMLCh* fSystemId = nullptr; // the locator's system id when the current file began (the reader's own)
    std::uint32_t fFile = 0;          // 0 for the document, else 1 + its index in fFiles
    bool fAnchored = false;
    Position fAnchor;
    std::vector<EntityLevel> fEntities;
    std::vector<std::u16string> fFiles; // the external entity files that content came from, by system id
    // The elements of the math element being built that come from an entity file; empty for nearly every document.
    std::vector<std::pair<const MathNode*, std::uint32_t>> fNodeFiles;
    bool fNodeFilesSorted = true;

    std::vector<Level> fLevels; // fLevels[0 .. fDepth) are open; the vector only grows
    std::uint64_t fLevelStamps = 0;
    // The path of the open element's parent, for the places of its children: the levels up to the one stamped.
    mutable std::string fOutsidePrefix;
    mutable std::uint64_t fOutsidePrefixStamp = 0;
    mutable std::size_t fOutsidePrefixDepth = 0;
    std::size_t fDepth = 0; // open elements outside the math element being built
    NameCounts fTopLevel;   // the document element's own counter
    // The math element being built: its current element, depth below it and the math elements in it.
    MathNode* fCurrent = nullptr;
    std::size_t fMathDepth = 0;
    std::uint32_t fMathPosition = 0; // the outermost math element's place among its siblings
    std::size_t fMathParents = 0;    // its ancestors: fLevels[0 .. fMathParents)
    std::vector<const MathNode*> fMaths;
    std::string fPrefixPath; // the outermost math element's ancestors, built when first needed
    bool fPrefixPathBuilt = false;

    std::size_t fMathElements = 0;
    std::size_t fBeforeFinding = 0;
    ScannerEvents fScannerEvents{*this};

    std::vector<Finding> fProblems;
    std::vector<Finding> fContent;

    Profile fProfile = Profile::Core;
    const char* fProfileName = "core"; // the rules applied to the current document
    bool fCellml = false;              // CellML's rules apply
    bool fUnchecked = false;           // not a CellML model under --profile cellml: nothing more to check
    const XMLCh* fMathUri = nullptr;   // the parser's pointers to the MathML and the model's namespace
    const XMLCh* fCellmlUri = nullptr;
    CellmlScope fScope;
    bool fSbml = false; // SBML's rules apply
    SbmlScope fSbmlScope;
    SuppressionCollector fSuppressions;
    std::size_t fDrawPerRule = 0;
    std::vector<std::pair<std::string, std::size_t>> fDrawn; // drawings made per rule in this document
};

// UTF-16 to UTF-8, appended.
void appendUtf8(std::string& out, const XMLCh* text, std::size_t length);
// A name or value of the document in UTF-8, as shown (ShownName.hpp).
void appendShownUtf8(std::string& out, std::u16string_view text, std::size_t limit = kShownBytes);

} // namespace tarnwick::lint
