// The tree presents what the rules read as the DOM parser would: adjacent text merged (white space
// the DTD calls ignorable included, and across expanded entities), CDATA sections, comments and
// processing instructions as nodes of their own, qualified names as written.
#include "TreeBuilder.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "EntityPolicy.hpp"
#include "MathLint.hpp"
#include "MathMLNamespace.hpp"
#include "Presentation.hpp"
#include "PrologScanner.hpp"
#include "Transcode.hpp"

namespace tarnwick::lint {

namespace {

std::uint32_t clamp(XMLFileLoc value)
{
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

// A system id as a local path: the path of a file URL, percent-decoded; anything else as it is.
std::string localPath(const XMLCh* systemId)
{
    std::string text;
    if (systemId != nullptr)
        appendUtf8(text, systemId, xercesc::XMLString::stringLen(systemId));
    if (text.rfind("file://", 0) != 0)
        return text;
    std::size_t begin = text.find('/', 7); // past the host, empty or "localhost"
    if (begin == std::string::npos)
        return text;
    return percentDecoded(text.substr(begin));
}

// A path longer than Finding::kPathLimit as "/…" and its last steps. No name holds a '/', so the cut
// falls between two steps, and a step (a name as shown and its position) is far shorter than the limit.
void keepLastSteps(std::string& path)
{
    if (path.size() > Finding::kPathLimit)
        path = "/\u2026" + path.substr(path.find('/', path.size() - (Finding::kPathLimit - 4)));
}

bool isMath(const XMLCh* uri, const XMLCh* localname)
{
    return isMathLocalName(localname) && xercesc::XMLString::equals(uri, kMathMLNamespace);
}

} // namespace

// ---- the builder ----

void appendShownUtf8(std::string& out, std::u16string_view text, std::size_t limit)
{
    // Three bytes at most for each unit: a short name is shown whole without counting its bytes.
    const std::size_t length = text.size() <= limit / 3 ? text.size() : shownLength(text, limit);
    appendUtf8(out, text.data(), length);
    if (length < text.size())
        tarnwick::appendUtf8(out, kEllipsis);
}

void appendUtf8(std::string& out, const XMLCh* text, std::size_t length)
{
    // Names and numbers are ASCII as a rule: a leading run of it is copied in one step.
    std::size_t i = 0;
    while (i < length && text[i] < 0x80)
        ++i;
    if (i > 0) {
        const std::size_t at = out.size();
        out.resize(at + i);
        for (std::size_t k = 0; k < i; ++k)
            out[at + k] = static_cast<char>(text[k]);
    }
    for (; i < length; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // an unpaired surrogate has no UTF-8 form
        }
        tarnwick::appendUtf8(out, static_cast<char32_t>(c));
    }
}

TreeBuilder::TreeBuilder(LintReader& reader) : fReader(reader)
{
    fSbmlScope.setLocate([this](const MathNode& node, const MathNode& statement) { return placed(node, statement); });
    fScope.setExpand([this](const CellmlScope::Place& place, const std::string& paths) {
        Finding finding;
        nameFile(place.file, finding.file, finding.source);
        finding.at = place.at;
        finding.path.assign(paths, place.pathBegin, place.pathEnd - place.pathBegin);
        return finding;
    });
}

TreeBuilder::~TreeBuilder() = default;

void TreeBuilder::begin(const std::string& display)
{
    fDisplay = display;
    fDrawn.clear();
    fLocator = nullptr;
    fLast = Position{1, 1};
    fSuppressions.reset();
    fInDTD = false;
    fInCDATA = false;
    fRootSeen = false;
    fDocumentSystemId.clear();
    fSystemId = nullptr;
    fFile = 0;
    fAnchored = false;
    fEntities.clear();
    fFiles.clear();
    fDepth = 0;
    fTopLevel.clear();
    fCurrent = nullptr;
    fMathDepth = 0;
    fMaths.clear();
    fMathElements = 0;
    fBeforeFinding = 0;
    resetTree();
    fProblems.clear();
    fContent.clear();
    fProfileName = fProfile == Profile::Cellml ? "cellml" : fProfile == Profile::Sbml ? "sbml" : "core";
    fCellml = false;
    fSbml = false;
    fUnchecked = false;
}

void TreeBuilder::parseException(const std::string& message)
{
    Finding finding;
    finding.file = fDisplay;
    finding.rule = "xml-fatal";
    finding.message = message;
    fProblems.push_back(std::move(finding));
}

std::vector<Finding> TreeBuilder::finish()
{
    std::vector<Finding> findings;
    if (!fProblems.empty())
        findings.swap(fProblems);
    else if (fReader.getErrorCount() == 0)
        findings.swap(fContent);
    fContent.clear();
    // A component's names are settled when it ends: its findings go back to document order.
    if (fCellml || fSbml)
        std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
            return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
        });
    for (Finding& finding : findings)
        finding.profile = fProfileName;
    // The arena keeps its blocks for the next document; the tree of a broken one goes.
    resetTree();
    fMaths.clear();
    fCurrent = nullptr;
    fMathDepth = 0;
    return findings;
}

Position TreeBuilder::locate() const { return {clamp(fLocator->getLineNumber()), clamp(fLocator->getColumnNumber())}; }

bool TreeBuilder::keepsText(const MathNode* parent) const
{
    if (!fVerdictOnly)
        return true;
    return coreRulesReadText(*parent);
}

void TreeBuilder::setDocumentLocator(const xercesc::Locator* locator)
{
    // A verdict needs no position, and asking the library where each event stands is a good part of
    // the engine's cost.
    fLocator = fVerdictOnly ? nullptr : locator;
}

void TreeBuilder::startDocument()
{
    fLast = here();
    fSystemId = fLocator != nullptr ? fLocator->getSystemId() : nullptr;
    if (fSystemId != nullptr)
        fDocumentSystemId.assign(fSystemId);
}

void TreeBuilder::resetTree()
{
    fTree.reset();
    fNodeFiles.clear();
    fNodeFilesSorted = true;
    fEnds.clear();
}

void TreeBuilder::noteFile(const MathNode* element)
{
    fNodeFiles.emplace_back(element, fFile);
    fNodeFilesSorted = false;
}

std::uint32_t TreeBuilder::fileIndex(const XMLCh* systemId)
{
    if (systemId == nullptr || fDocumentSystemId == systemId)
        return 0;
    for (std::size_t i = 0; i < fFiles.size(); ++i) {
        if (fFiles[i] == systemId)
            return static_cast<std::uint32_t>(i + 1);
    }
    fFiles.emplace_back(systemId);
    return static_cast<std::uint32_t>(fFiles.size());
}

std::uint32_t TreeBuilder::fileOf(const MathNode& node)
{
    if (fNodeFiles.empty())
        return 0;
    // Sorted once the math element is complete, for the findings of a large one that an entity holds.
    const auto before = [](const std::pair<const MathNode*, std::uint32_t>& a, const MathNode* b) {
        return std::less<>()(a.first, b);
    };
    if (!fNodeFilesSorted) {
        std::sort(fNodeFiles.begin(), fNodeFiles.end(),
                  [&](const auto& a, const auto& b) { return before(a, b.first); });
        fNodeFilesSorted = true;
    }
    const auto found = std::lower_bound(fNodeFiles.begin(), fNodeFiles.end(), &node, before);
    return found != fNodeFiles.end() && found->first == &node ? found->second : 0;
}

void TreeBuilder::nameFile(std::uint32_t file, std::string& display, std::string& source) const
{
    if (file == 0) {
        display = fDisplay;
        source.clear();
        return;
    }
    nameFile(fFiles[file - 1].c_str(), display, source);
}

void TreeBuilder::nameFile(const XMLCh* systemId, std::string& display, std::string& source) const
{
    if (systemId == nullptr || *systemId == 0 || fDocumentSystemId.empty() || fDocumentSystemId == systemId) {
        display = fDisplay;
        source.clear();
        return;
    }
    source = localPath(systemId);
    // Beside the document's displayed path when it lies in the document's directory or below it.
    const std::string document = localPath(fDocumentSystemId.c_str());
    const std::size_t directory = document.rfind('/');
    if (directory != std::string::npos && directory > 0 && source.size() > directory + 1 &&
        source.compare(0, directory + 1, document, 0, directory + 1) == 0) {
        const std::size_t shown = fDisplay.rfind('/');
        display =
            (shown == std::string::npos ? std::string() : fDisplay.substr(0, shown + 1)) + source.substr(directory + 1);
    } else {
        display = source;
    }
}

void TreeBuilder::addToMath(MathTree::Name name, bool math, Position at)
{
    fCurrent = fTree.addElement(fCurrent, name, at.line, at.column);
    if (fFile != 0)
        noteFile(fCurrent);
    if (math) {
        fMaths.push_back(fCurrent);
        ++fMathElements;
    }
    ++fMathDepth;
}

void TreeBuilder::beginMath()
{
    if (fSbml)
        fSbmlScope.flush(); // before the tree it names goes
    if (fContent.empty())
        fBeforeFinding = fMathElements;
    ++fMathElements;
    resetTree();
    fMaths.clear();
}

void TreeBuilder::addMathRoot(MathTree::Name name, std::uint32_t position, Position at)
{
    fCurrent = fTree.addElement(nullptr, name, at.line, at.column);
    if (fFile != 0)
        noteFile(fCurrent);
    fMaths.push_back(fCurrent);
    fMathDepth = 1;
    fMathPosition = position;
    fMathParents = fDepth;
    fPrefixPathBuilt = false;
}

void TreeBuilder::startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                               const xercesc::Attributes& attributes)
{
    const std::size_t qnameLength = xercesc::XMLString::stringLen(qname);
    const bool math = isMath(uri, localname);
    if (fMathDepth > 0) {
        const Position at = placeOfNext();
        addToMath(fTree.name(qname, qnameLength), math, at);
        if (fCellml)
            startCellmlElement(uri, localname, attributes);
        else if (fSbml)
            startSbmlElement(uri, attributes);
        if (!fVerdictOnly)
            fSuppressions.startElement(at, fFile == 0);
        fLast = here();
        return;
    }

    NameCounts& siblings = fDepth == 0 ? fTopLevel : fLevels[fDepth - 1].children;
    // Positions make paths, which a verdict does without.
    const std::uint32_t position = fVerdictOnly ? 0 : siblings.add({qname, qnameLength});
    Position at = placeOfNext();
    if (!fRootSeen) {
        // Nothing in the prolog but comments and processing instructions gives an event.
        fReader.stopRecording();
        Position found;
        const std::vector<unsigned char>& prefix = fReader.prefix();
        std::vector<CommentPlace> comments;
        const bool placing = !fVerdictOnly && fSuppressions.placesComments();
        if (findRootStartTag(prefix.data(), prefix.size(), found, placing ? &comments : nullptr))
            at = found;
        if (placing)
            fSuppressions.placeComments(comments);
        if (fProfile != Profile::Core)
            chooseProfile(uri, localname, at);
    }
    if (math) {
        beginMath();
        addMathRoot(fTree.name(qname, qnameLength), position, at);
    } else {
        if (fDepth == fLevels.size())
            fLevels.emplace_back();
        Level& level = fLevels[fDepth++];
        if (!fVerdictOnly)
            level.name.assign(qname, qnameLength);
        level.position = position;
        level.stamp = ++fLevelStamps;
        level.children.clear();
        if (fCellml)
            fScope.startElement(uri, localname, attributes,
                                [this, at](std::string& paths) { return placeOutside(at, paths); });
        else if (fSbml)
            fSbmlScope.startElement(uri, localname, attributes);
    }
    if (!fRootSeen) {
        fRootSeen = true;
        fReader.stopRecording();
    }
    if (!fVerdictOnly)
        fSuppressions.startElement(at, fFile == 0);
    fLast = here();
}

void TreeBuilder::endElement(const XMLCh*, const XMLCh*, const XMLCh*)
{
    if (fMathDepth > 0) {
        if (fRecordUnits)
            fEnds[fCurrent] = here();
        fCurrent = fCurrent->parent;
        if (--fMathDepth == 0)
            checkTree();
    } else if (fDepth > 0) {
        --fDepth;
        if (fCellml)
            fScope.endElement(fContent);
        else if (fSbml)
            fSbmlScope.endElement(fContent);
    }
    fLast = here();
    if (!fVerdictOnly)
        fSuppressions.endElement(fLast);
}

void TreeBuilder::characters(const XMLCh* chars, XMLSize_t length)
{
    if (fMathDepth > 0 && keepsText(fCurrent))
        fTree.addText(fCurrent, chars, length, fInCDATA ? MathNode::CData : MathNode::Text);
    if (!fVerdictOnly)
        fSuppressions.text(chars, length);
    fLast = here();
}

void TreeBuilder::ignorableWhitespace(const XMLCh* chars, XMLSize_t length)
{
    // The DOM parser keeps it, merged with the text around it.
    if (fMathDepth > 0 && keepsText(fCurrent))
        fTree.addText(fCurrent, chars, length, MathNode::Text);
    fLast = here();
}

void TreeBuilder::processingInstruction(const XMLCh* target, const XMLCh* data)
{
    if (fInDTD)
        return;
    if (fMathDepth > 0)
        fTree.addProcessingInstruction(fCurrent, target, data);
    if (!fVerdictOnly)
        fSuppressions.interrupt();
    fLast = here();
}

Position TreeBuilder::placeOfComment(const XMLCh* chars, std::size_t length, bool content) const
{
    if (fAnchored)
        return fAnchor;
    // The parser reports a comment once it has ended: "<!--", the text with its line ends made '\n', "-->".
    const Position end = here();
    const auto breaks = static_cast<std::uint32_t>(std::count(chars, chars + length, u'\n'));
    if (breaks == 0 && end.column > length + 7)
        return {end.line, static_cast<std::uint32_t>(end.column - length - 7)};
    if (content)
        return fLast;
    // Outside content white space gives no event: the line is known, the column only when nothing stands between.
    const std::uint32_t line = end.line > breaks ? end.line - breaks : 1;
    return {line, fLast.line == line ? fLast.column : 1};
}

void TreeBuilder::comment(const XMLCh* chars, XMLSize_t length)
{
    if (fInDTD) {
        if (!fVerdictOnly) {
            // The external subset and parameter entities are files of their own.
            const std::uint32_t file = fileIndex(fLocator != nullptr ? fLocator->getSystemId() : nullptr);
            fSuppressions.dtdComment(chars, length, placeOfComment(chars, length, false), file,
                                     file == 0 ? here() : Position{});
        }
        return;
    }
    if (fMathDepth > 0)
        fTree.addComment(fCurrent, chars, length);
    if (!fVerdictOnly) {
        const bool content = fRootSeen && (fDepth > 0 || fMathDepth > 0);
        fSuppressions.comment(chars, length, placeOfComment(chars, length, content), fFile,
                              !fRootSeen && fFile == 0 ? here() : Position{});
    }
    fLast = here();
}

const std::vector<Suppression>& TreeBuilder::suppressions()
{
    return fSuppressions.finish(
        [this](std::uint32_t file, std::string& display, std::string& source) { nameFile(file, display, source); });
}

void TreeBuilder::startCDATA() { fInCDATA = true; }

void TreeBuilder::endCDATA()
{
    fInCDATA = false;
    fLast = here();
}

void TreeBuilder::startDTD(const XMLCh*, const XMLCh*, const XMLCh*)
{
    fInDTD = true;
    // The document type declaration stands between a suppression before it and the root element.
    if (!fVerdictOnly)
        fSuppressions.interrupt();
}

void TreeBuilder::endDTD()
{
    fInDTD = false;
    fLast = here();
}

// An external entity has a reader, and the locator a system id, of its own; an internal one has neither, and the
// locator stands just past the reference's ';' in the file around it, so that its '&' lies the name and two
// characters before (a reference does not span lines).
void TreeBuilder::startEntity(const XMLCh* name)
{
    if (fInDTD)
        return;
    fEntities.push_back({fSystemId, fFile, fAnchored, fAnchor});
    const XMLCh* systemId = fLocator != nullptr ? fLocator->getSystemId() : nullptr;
    if (systemId != fSystemId) {
        fSystemId = systemId;
        fFile = fileIndex(systemId);
        fAnchored = false;
        // A suppression does not reach across a file's edge.
        if (!fVerdictOnly)
            fSuppressions.interrupt();
    } else if (!fAnchored) {
        fAnchored = true;
        fAnchor = here();
        const XMLSize_t length = xercesc::XMLString::stringLen(name) + 2;
        fAnchor.column = fAnchor.column > length ? static_cast<std::uint32_t>(fAnchor.column - length) : 1;
    }
    fLast = here();
}

void TreeBuilder::endEntity(const XMLCh*)
{
    if (fInDTD)
        return;
    if (!fEntities.empty()) {
        const EntityLevel& level = fEntities.back();
        if (level.file != fFile && !fVerdictOnly)
            fSuppressions.interrupt();
        fSystemId = level.systemId;
        fFile = level.file;
        fAnchored = level.anchored;
        fAnchor = level.anchor;
        fEntities.pop_back();
    }
    fLast = here();
}

void TreeBuilder::warning(const xercesc::SAXParseException&) {}

void TreeBuilder::error(const xercesc::SAXParseException& exception) { problem("xml-error", exception); }

void TreeBuilder::fatalError(const xercesc::SAXParseException& exception)
{
    problem(fReader.limitHit() ? "xml-limit" : "xml-fatal", exception);
}

void TreeBuilder::resetErrors() {}

void TreeBuilder::problem(const char* rule, const xercesc::SAXParseException& exception)
{
    Finding finding;
    nameFile(exception.getSystemId(), finding.file, finding.source);
    finding.at = Position{clamp(exception.getLineNumber()), clamp(exception.getColumnNumber())};
    finding.rule = rule;
    const XMLCh* message = exception.getMessage();
    // The parser's messages quote names and content models of the document, whole.
    if (message != nullptr)
        appendShownUtf8(finding.message, {message, xercesc::XMLString::stringLen(message)}, kShownMessageBytes);
    fProblems.push_back(std::move(finding));
}

void TreeBuilder::built(const MathNode&) {}

void TreeBuilder::drawInto(Finding& finding, std::string_view rule, const MathNode& equation, const MathNode& node)
{
    if (fDrawPerRule == 0)
        return;
    std::size_t* drawn = nullptr;
    for (auto& entry : fDrawn) {
        if (entry.first == rule)
            drawn = &entry.second;
    }
    if (drawn == nullptr)
        drawn = &fDrawn.emplace_back(std::string(rule), 0).second;
    if (*drawn >= fDrawPerRule)
        return;
    ++*drawn;
    finding.drawing = present::draw(equation, &node);
}

void TreeBuilder::checkTree()
{
    built(*fTree.root());
    // Content findings of a document that fails to parse are never shown: spare the work.
    if (fCellml && fProblems.empty()) {
        checkCellml(*fTree.root());
    } else if (fSbml && fProblems.empty()) {
        checkSbml(*fTree.root());
        if (fSbmlScope.holding()) {
            fMaths.clear();
            fCurrent = nullptr;
            return;
        }
    } else if (fProblems.empty() && !fUnchecked) {
        for (const MathNode* math : fMaths) {
            checkMathElement(*math, [this](const MathNode& equation, const Violation& violation) {
                Finding finding;
                nameFile(fileOf(*violation.node), finding.file, finding.source);
                finding.at = Position{violation.node->line, violation.node->column};
                finding.equation = Position{equation.line, equation.column};
                nameFile(fileOf(equation), finding.equationFile, finding.equationSource);
                finding.rule = violation.rule;
                appendUtf8(finding.message, violation.message.data(), violation.message.size());
                finding.path = pathOf(*violation.node);
                finding.elementText = textOf(*violation.node);
                drawInto(finding, violation.rule, equation, *violation.node);
                fContent.push_back(std::move(finding));
            });
        }
    }
    resetTree();
    fMaths.clear();
    fCurrent = nullptr;
}

Finding TreeBuilder::placed(const MathNode& node, const MathNode& statement)
{
    Finding finding;
    nameFile(fileOf(node), finding.file, finding.source);
    finding.at = Position{node.line, node.column};
    finding.equation = Position{statement.line, statement.column};
    nameFile(fileOf(statement), finding.equationFile, finding.equationSource);
    finding.path = pathOf(node);
    finding.elementText = textOf(node);
    return finding;
}

std::string TreeBuilder::textOf(const MathNode& node)
{
    std::string text;
    // Depth first without recursion: a tree may be as deep as the parser allows.
    const MathNode* at = node.firstChild;
    while (at != nullptr && text.size() < Finding::kElementTextLimit) {
        if (at->kind == MathNode::Text || at->kind == MathNode::CData)
            appendUtf8(text, at->text, at->length);
        if (at->kind == MathNode::Element && at->firstChild != nullptr) {
            at = at->firstChild;
            continue;
        }
        while (at != nullptr && at != &node && at->nextSibling == nullptr)
            at = at->parent;
        at = at == nullptr || at == &node ? nullptr : at->nextSibling;
    }
    if (text.size() > Finding::kElementTextLimit)
        text.resize(Finding::kElementTextLimit);
    return text;
}

CellmlScope::Place TreeBuilder::placeOutside(Position at, std::string& paths) const
{
    CellmlScope::Place place;
    place.at = at;
    place.file = fFile;
    place.pathBegin = paths.size();
    if (fDepth > 0) {
        // Siblings share the path of their parent, which is built once for them.
        const std::uint64_t stamp = fDepth > 1 ? fLevels[fDepth - 2].stamp : 0;
        if (fOutsidePrefixStamp != stamp || fOutsidePrefixDepth != fDepth) {
            fOutsidePrefix.clear();
            for (std::size_t i = 0; i + 1 < fDepth; ++i)
                appendStep(fOutsidePrefix, fLevels[i].name, fLevels[i].position);
            fOutsidePrefixStamp = stamp;
            fOutsidePrefixDepth = fDepth;
        }
        paths += fOutsidePrefix;
        appendStep(paths, fLevels[fDepth - 1].name, fLevels[fDepth - 1].position);
        if (paths.size() - place.pathBegin > Finding::kPathLimit) {
            std::string path = paths.substr(place.pathBegin);
            keepLastSteps(path);
            paths.replace(place.pathBegin, std::string::npos, path);
        }
    }
    place.pathEnd = paths.size();
    return place;
}

void TreeBuilder::appendStep(std::string& path, std::u16string_view name, std::uint32_t position)
{
    path += '/';
    appendShownUtf8(path, name);
    path += '[';
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, position);
    path.append(digits, written.ptr);
    path += ']';
}

std::string TreeBuilder::pathOf(const MathNode& node)
{
    if (!fPrefixPathBuilt) {
        fPrefixPath.clear();
        // The levels of a math element's ancestors stay as they were while it is held after its end (SBML).
        for (std::size_t i = 0; i < fMathParents; ++i)
            appendStep(fPrefixPath, fLevels[i].name, fLevels[i].position);
        keepLastSteps(fPrefixPath); // then each finding copies no more than it shows
        fPrefixPathBuilt = true;
    }
    std::vector<const MathNode*> chain;
    for (const MathNode* at = &node; at != nullptr; at = at->parent)
        chain.push_back(at);
    std::string path = fPrefixPath;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const MathNode& element = **it;
        appendStep(path, element.name, element.parent == nullptr ? fMathPosition : element.position);
    }
    keepLastSteps(path);
    return path;
}

} // namespace tarnwick::lint
