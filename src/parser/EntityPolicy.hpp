// Where external DTDs and entities may come from: a local file that an XML catalog names, or a file
// inside the directory of the document being checked. Nothing else is opened, and never the network.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

namespace tarnwick {

class ParseGuard;

// What becomes of one reference to an external DTD or entity.
struct EntityDecision {
    enum Kind {
        Read,            // open `path`
        Network,         // a URL that only the network could answer
        NotLocal,        // a URL of another kind, naming no local file
        CatalogNotLocal, // a catalog maps it to something that is not a local file
        Outside,         // a local file outside the directory it has to lie in
        NoDirectory,     // no catalog entry, and the document has no directory (standard input, memory)
        NotRegular,      // a pipe, device or directory: reading it may never end
    };
    Kind kind = Outside;
    // Read: the system id the entity gets (reports name it; its own relative references start from
    // it), the file to open (canonical when it exists), and the directory that its own references
    // must stay in.
    std::u16string systemId;
    std::string path;
    std::string root;
    // Outside: the directory is that of a file a catalog named, not the document's.
    bool catalogRoot = false;
    // CatalogNotLocal: what the catalog answered.
    std::string catalogAnswer;
};

// "%2F" and the like decoded, as in the path of a file URL.
std::string percentDecoded(const std::string& text);

// A document whose path is not UTF-8 is named in reports by a lossy copy of its path; the files
// around it are found by the bytes of the real one. Both are absolute directories.
struct PathAlias {
    std::string shown;
    std::string actual;
};

// The decision for a reference with these identifiers, made from `baseURI` (the system id of the
// entity that declares it). `root` is the canonical directory that files outside a catalog must lie
// in; none when the document has no directory. Consults the XML catalogs of XML_CATALOG_FILES, or
// /etc/xml/catalog when it is not set; safe to call from several threads.
EntityDecision decideEntity(const XMLCh* publicId, const XMLCh* systemId, const XMLCh* baseURI,
                            const std::optional<std::string>& root,
                            const std::optional<PathAlias>& alias = std::nullopt);

// The fatal error that reports a refusal.
std::string refusalMessage(const EntityDecision& decision, const XMLCh* publicId, const XMLCh* systemId);

// A document held in memory that stands for the local file at `path` (an editor's text of it): its directory
// bounds the files read, as for the file itself.
class FileTextSource : public xercesc::MemBufInputSource {
public:
    FileTextSource(const XMLByte* data, XMLSize_t size, const std::string& path);
    const std::string& path() const { return fPath; }

private:
    std::string fPath;
};

// Installed on a parser together with the library's own resolution switched off: every external
// DTD and entity then comes from here or not at all. A refusal is a fatal error through the guard.
class EntityPolicy : public xercesc::XMLEntityResolver {
public:
    explicit EntityPolicy(ParseGuard& guard) : fGuard(guard) {}

    // The source of the document named on the command line: a path that exists is that file,
    // opened by its bytes; otherwise a file URL of this host. Any other URL gives a source that
    // refuses to be read.
    std::unique_ptr<xercesc::InputSource> documentSource(const char* path);
    // Called with the source of each document before it is parsed: its directory bounds the files
    // read. A source that is not a local file (standard input, memory) has no directory.
    void setDocument(const xercesc::InputSource& source);

    xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

private:
    ParseGuard& fGuard;
    // The document's directory as named, and where it resolves to: resolved on the first external
    // entity, as most documents have none and a path lookup per file is a cost on large runs.
    std::optional<std::string> fDocumentDirectory;
    std::optional<std::string> fDocumentRoot;
    std::optional<PathAlias> fAlias;
    bool fDocumentRootResolved = false;
    // The directory that the relative references of each entity read so far must stay in, by its
    // system id; an entity that is not here (the document) has the document's directory.
    std::map<std::u16string, std::string> fRoots;
};

} // namespace tarnwick
