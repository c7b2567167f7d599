// The offline entity policy: XML catalogs first, then files inside the document's directory,
// nothing else.
#include "EntityPolicy.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/URLInputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLURL.hpp>
#include <xercesc/util/XMLUri.hpp>

#include "ParseGuard.hpp"
#include "Transcode.hpp"

namespace tarnwick {

namespace {

// -- XML catalogs, through libxml2: one catalog for the process, loaded on first use --

// libxml2 is opened by the first lookup, not linked: few documents need a catalog, and loading the
// library with those behind it costs every run of the programs more than checking a small model.
struct CatalogLibrary {
    void* handle = nullptr;
    decltype(&xmlInitParser) initParser = nullptr;
    decltype(&xmlCleanupInputCallbacks) cleanupInputCallbacks = nullptr;
    decltype(&xmlRegisterInputCallbacks) registerInputCallbacks = nullptr;
    decltype(&xmlRegisterDefaultInputCallbacks) registerDefaultInputCallbacks = nullptr;
    xmlInputMatchCallback fileMatch = nullptr;
    xmlInputOpenCallback fileOpen = nullptr;
    xmlInputReadCallback fileRead = nullptr;
    xmlInputCloseCallback fileClose = nullptr;
    decltype(&xmlThrDefSetGenericErrorFunc) threadDefaultSetGenericErrorFunc = nullptr;
    decltype(&xmlSetGenericErrorFunc) setGenericErrorFunc = nullptr;
    decltype(&xmlInitializeCatalog) initializeCatalog = nullptr;
    decltype(&xmlCatalogResolve) catalogResolve = nullptr;
    decltype(&xmlCatalogResolveURI) catalogResolveURI = nullptr;
    xmlFreeFunc* freeMemory = nullptr; // a variable of the library's, not a function

    bool usable() const { return handle != nullptr; }
};

template <class Function>
bool bind(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

bool debugCatalogs() { return std::getenv("XML_DEBUG_CATALOG") != nullptr; }

// Without the library there are no catalogs: lookups find nothing, as with an empty catalog list.
CatalogLibrary openCatalogLibrary()
{
    CatalogLibrary lib;
    // Kept for the life of the process, as the catalog it loads is.
    void* handle = ::dlopen(TARNWICK_LIBXML2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (debugCatalogs())
            std::fprintf(stderr, "XML catalogs are not read: %s\n", ::dlerror());
        return lib;
    }
    const bool complete = bind(handle, "xmlInitParser", lib.initParser) &&
                          bind(handle, "xmlCleanupInputCallbacks", lib.cleanupInputCallbacks) &&
                          bind(handle, "xmlRegisterInputCallbacks", lib.registerInputCallbacks) &&
                          bind(handle, "xmlRegisterDefaultInputCallbacks", lib.registerDefaultInputCallbacks) &&
                          bind(handle, "xmlFileMatch", lib.fileMatch) && bind(handle, "xmlFileOpen", lib.fileOpen) &&
                          bind(handle, "xmlFileRead", lib.fileRead) && bind(handle, "xmlFileClose", lib.fileClose) &&
                          bind(handle, "xmlThrDefSetGenericErrorFunc", lib.threadDefaultSetGenericErrorFunc) &&
                          bind(handle, "xmlSetGenericErrorFunc", lib.setGenericErrorFunc) &&
                          bind(handle, "xmlInitializeCatalog", lib.initializeCatalog) &&
                          bind(handle, "xmlCatalogResolve", lib.catalogResolve) &&
                          bind(handle, "xmlCatalogResolveURI", lib.catalogResolveURI) &&
                          bind(handle, "xmlFree", lib.freeMemory) && *lib.freeMemory != nullptr;
    if (!complete) {
        if (debugCatalogs())
            std::fprintf(stderr, "XML catalogs are not read: %s lacks a function\n", TARNWICK_LIBXML2_SONAME);
        ::dlclose(handle);
        return lib;
    }
    lib.handle = handle;
    return lib;
}

std::once_flag gCatalogOnce;
CatalogLibrary gCatalogs;
// Lookups load delegated catalogs as they go; one at a time.
std::mutex gCatalogMutex;

void discardMessage(void* /*context*/, const char* /*format*/, ...) {}

// Catalog files are read from local files only: a catalog that names another catalog by an http URL
// adds nothing rather than open a connection. The library's input callbacks belong to the whole
// process, where another user of the library (lxml, in a Python program) reads compressed files and
// URLs through them: its own are back once the catalogs have been read.
class LocalFilesOnly {
public:
    LocalFilesOnly()
    {
        gCatalogs.cleanupInputCallbacks();
        gCatalogs.registerInputCallbacks(gCatalogs.fileMatch, gCatalogs.fileOpen, gCatalogs.fileRead,
                                         gCatalogs.fileClose);
    }
    ~LocalFilesOnly()
    {
        gCatalogs.cleanupInputCallbacks();
        gCatalogs.registerDefaultInputCallbacks();
    }
    LocalFilesOnly(const LocalFilesOnly&) = delete;
    LocalFilesOnly& operator=(const LocalFilesOnly&) = delete;
};

void initialiseCatalogs()
{
    gCatalogs = openCatalogLibrary();
    if (!gCatalogs.usable())
        return;
    gCatalogs.initParser();
    const LocalFilesOnly localFiles;
    // A broken catalog must not add lines to the reports; XML_DEBUG_CATALOG shows them again.
    if (!debugCatalogs()) {
        gCatalogs.threadDefaultSetGenericErrorFunc(nullptr, discardMessage);
        gCatalogs.setGenericErrorFunc(nullptr, discardMessage);
    }
    // XML_CATALOG_FILES when it is set, /etc/xml/catalog otherwise.
    gCatalogs.initializeCatalog();
}

std::optional<std::string> catalogLookup(const XMLCh* publicId, const XMLCh* systemId)
{
    std::call_once(gCatalogOnce, initialiseCatalogs);
    if (!gCatalogs.usable())
        return std::nullopt;
    const bool hasPublic = publicId != nullptr && *publicId != 0;
    const bool hasSystem = systemId != nullptr && *systemId != 0;
    const Utf8 publicText(hasPublic ? publicId : u"");
    const Utf8 systemText(hasSystem ? systemId : u"");
    const auto* pub = hasPublic ? reinterpret_cast<const xmlChar*>(publicText.c_str()) : nullptr;
    const auto* sys = hasSystem ? reinterpret_cast<const xmlChar*>(systemText.c_str()) : nullptr;

    const std::lock_guard<std::mutex> lock(gCatalogMutex);
    xmlChar* found = nullptr;
    {
        // A lookup may load the catalogs that one delegates to.
        const LocalFilesOnly localFiles;
        found = gCatalogs.catalogResolve(pub, sys);
        // As the platform's tools do: a system id may also be listed as a URI.
        if (found == nullptr && sys != nullptr)
            found = gCatalogs.catalogResolveURI(sys);
    }
    if (found == nullptr)
        return std::nullopt;
    std::string answer(reinterpret_cast<const char*>(found));
    (*gCatalogs.freeMemory)(found);
    return answer;
}

// -- paths --

bool equalsIgnoreCase(const std::string& text, const char* lower)
{
    std::size_t i = 0;
    for (; i < text.size() && lower[i] != 0; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i])
            return false;
    }
    return i == text.size() && lower[i] == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The scheme of an absolute URI ("http", "file"), or empty for a path.
std::string schemeOf(const std::string& uri)
{
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return {};
    }
    return uri.substr(0, colon);
}

// The local path a catalog answer names: a path (relative ones come from a catalog named by a
// relative path, and start from the current directory, as for the platform's tools), or a file URL
// of this host.
std::optional<std::string> localPathOf(const std::string& uri)
{
    const std::string scheme = schemeOf(uri);
    if (scheme.empty())
        return uri.empty() ? std::nullopt : std::optional<std::string>(uri);
    if (!equalsIgnoreCase(scheme, "file"))
        return std::nullopt;
    std::string rest = uri.substr(scheme.size() + 1);
    if (rest.compare(0, 2, "//") == 0) {
        const std::size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && !equalsIgnoreCase(host, "localhost"))
            return std::nullopt;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    return percentDecoded(rest);
}

std::optional<std::string> canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    return std::string(resolved);
}

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isUnder(const std::string& path, const std::string& root)
{
    if (root == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// Where an absolute path lands once `..` and symbolic links are followed. A path that does not
// resolve (a missing file) lands below its deepest existing directory, unless what follows that
// directory could climb out again.
struct Landing {
    std::string path;
    bool exists = false;
};

std::optional<Landing> landingOf(const std::string& path)
{
    if (std::optional<std::string> resolved = canonical(path))
        return Landing{*resolved, true};
    std::string existing = path;
    std::string rest;
    while (existing.size() > 1) {
        const std::size_t slash = existing.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        const std::string name = existing.substr(slash + 1);
        if (name == "." || name == "..")
            return std::nullopt;
        if (!rest.empty())
            rest.insert(0, 1, '/');
        rest.insert(0, name);
        existing = slash == 0 ? "/" : existing.substr(0, slash);
        if (std::optional<std::string> resolved = canonical(existing))
            return Landing{(*resolved == "/" ? "" : *resolved) + "/" + rest, false};
    }
    return std::nullopt;
}

// Where a reference leads when the library resolves it the way it always has: relative to the
// base of the entity that declares it, as a URL when either is one and as a path otherwise.
struct Target {
    EntityDecision::Kind kind = EntityDecision::Read;
    std::u16string systemId;
    std::string path;
};

// A path below the lossy name of a directory is below its real one.
void unalias(std::string& path, const std::optional<PathAlias>& alias)
{
    if (alias && path.size() > alias->shown.size() && path.compare(0, alias->shown.size(), alias->shown) == 0 &&
        path[alias->shown.size()] == '/')
        path = alias->actual + path.substr(alias->shown.size());
}

Target targetOf(const XMLCh* systemId, const XMLCh* baseURI, const std::optional<PathAlias>& alias)
{
    Target target;
    if (baseURI == nullptr)
        baseURI = u"";
    // The library would take a URL of a scheme it does not know for a file name; it names no file.
    const std::string scheme = schemeOf(Utf8(systemId).c_str());
    if (scheme.size() > 1 && !equalsIgnoreCase(scheme, "file")) {
        const auto known = xercesc::XMLURL::lookupByName(Utf16(scheme.c_str()).c_str());
        target.kind = known == xercesc::XMLURL::Unknown ? EntityDecision::NotLocal : EntityDecision::Network;
        return target;
    }
    xercesc::XMLURL url;
    if (url.setURL(baseURI, systemId, url) && !url.isRelative()) {
        const XMLCh* host = url.getHost();
        const bool localHost =
            host == nullptr || *host == 0 || xercesc::XMLString::compareIString(host, u"localhost") == 0;
        if (url.getProtocol() == xercesc::XMLURL::File && localHost) {
            target.systemId = url.getURLText();
            target.path = percentDecoded(Utf8(url.getPath()).c_str());
            unalias(target.path, alias);
        } else {
            target.kind =
                url.getProtocol() == xercesc::XMLURL::Unknown ? EntityDecision::NotLocal : EntityDecision::Network;
        }
        return target;
    }
    xercesc::XMLBuffer normalized;
    xercesc::XMLUri::normalizeURI(systemId, normalized);
    try {
        const xercesc::LocalFileInputSource local(baseURI, normalized.getRawBuffer());
        target.systemId = local.getSystemId();
        target.path = Utf8(local.getSystemId()).c_str();
        unalias(target.path, alias);
    } catch (const xercesc::XMLException&) {
        // The path climbs above the file system's root.
        target.kind = EntityDecision::Outside;
    }
    return target;
}

// -- sources --

// A file read through its descriptor, so that its name is never converted on the way.
class DescriptorStream : public xercesc::BinInputStream {
public:
    explicit DescriptorStream(int descriptor) : fDescriptor(descriptor) {}
    ~DescriptorStream() override { ::close(fDescriptor); }
    DescriptorStream(const DescriptorStream&) = delete;
    DescriptorStream& operator=(const DescriptorStream&) = delete;

    XMLFilePos curPos() const override { return fPosition; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        ssize_t count = 0;
        do
            count = ::read(fDescriptor, toFill, maxToRead);
        while (count < 0 && errno == EINTR);
        // As the library's own file stream fails: a directory reads as an error.
        if (count < 0)
            throw xercesc::XMLPlatformUtilsException(__FILE__, __LINE__, xercesc::XMLExcepts::File_CouldNotReadFromFile,
                                                     xercesc::XMLPlatformUtils::fgMemoryManager);
        fPosition += static_cast<XMLFilePos>(count);
        return static_cast<XMLSize_t>(count);
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    int fDescriptor;
    XMLFilePos fPosition = 0;
};

// A local file, opened by its bytes only when the parser reads it; a missing one reads as the
// library reports any file that cannot be opened. An external DTD or entity must be a regular
// file: a pipe put in its place would hold the parse forever.
class FileSource : public xercesc::InputSource {
public:
    FileSource(const XMLCh* systemId, const XMLCh* publicId, std::string path)
        : InputSource(systemId, publicId), fPath(std::move(path))
    {}
    FileSource(const XMLCh* systemId, const XMLCh* publicId, std::string path, ParseGuard& guard,
               std::string notRegular)
        : InputSource(systemId, publicId), fPath(std::move(path)), fGuard(&guard), fNotRegular(std::move(notRegular))
    {}

    const std::string& path() const { return fPath; }

    xercesc::BinInputStream* makeStream() const override
    {
        if (fPath.empty())
            return nullptr;
        const bool regularOnly = fGuard != nullptr;
        const int descriptor = ::open(fPath.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
        if (descriptor < 0)
            return nullptr;
        struct stat status {};
        if (!regularOnly || (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)))
            return new DescriptorStream(descriptor);
        ::close(descriptor);
        fGuard->refuse(fNotRegular);
        return nullptr; // not reached
    }

private:
    std::string fPath;
    ParseGuard* fGuard = nullptr;
    std::string fNotRegular;
};

// A document that is not a local file: refused when the parse opens it.
class RefusedSource : public xercesc::InputSource {
public:
    RefusedSource(const XMLCh* systemId, ParseGuard& guard, std::string message)
        : InputSource(systemId), fGuard(guard), fMessage(std::move(message))
    {}

    xercesc::BinInputStream* makeStream() const override
    {
        fGuard.refuse(fMessage);
        return nullptr; // not reached
    }

private:
    ParseGuard& fGuard;
    std::string fMessage;
};

// An identifier as the reports show it: quoted, control characters escaped, long ones cut short.
std::string shown(const XMLCh* id)
{
    constexpr std::size_t kLongest = 200;
    std::u16string text;
    std::size_t length = 0;
    bool cut = false;
    for (const XMLCh* c = id == nullptr ? u"" : id; *c != 0; ++c) {
        if (length == kLongest && !(*c >= 0xDC00 && *c <= 0xDFFF)) {
            cut = true;
            break;
        }
        if (*c < 0x20 || *c == 0x7F) {
            static const char16_t digits[] = u"0123456789ABCDEF";
            text += u"\\x";
            text += digits[*c >> 4];
            text += digits[*c & 0xF];
        } else {
            text += *c;
        }
        ++length;
    }
    return std::string("\"") + Utf8(text.c_str()).c_str() + (cut ? "...\"" : "\"");
}

} // namespace

std::string percentDecoded(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

EntityDecision decideEntity(const XMLCh* publicId, const XMLCh* systemId, const XMLCh* baseURI,
                            const std::optional<std::string>& root, const std::optional<PathAlias>& alias)
{
    EntityDecision decision;
    if (std::optional<std::string> answer = catalogLookup(publicId, systemId)) {
        const std::optional<std::string> path = localPathOf(*answer);
        if (!path) {
            decision.kind = EntityDecision::CatalogNotLocal;
            decision.catalogAnswer = *answer;
            return decision;
        }
        // Whoever installed the catalog vouches for the file, wherever it is.
        decision.kind = EntityDecision::Read;
        decision.systemId = Utf16(answer->c_str()).c_str();
        const std::optional<std::string> resolved = canonical(*path);
        decision.path = resolved.value_or(std::string());
        decision.root = directoryOf(resolved.value_or(*path));
        return decision;
    }

    Target target = targetOf(systemId, baseURI, alias);
    if (target.kind != EntityDecision::Read) {
        decision.kind = target.kind;
        return decision;
    }
    if (!root) {
        decision.kind = EntityDecision::NoDirectory;
        return decision;
    }
    const std::optional<Landing> landing = landingOf(target.path);
    if (!landing || !isUnder(landing->path, *root)) {
        decision.kind = EntityDecision::Outside;
        return decision;
    }
    decision.kind = EntityDecision::Read;
    decision.systemId = std::move(target.systemId);
    // A file that does not exist is not opened at all, so no link put there later is followed.
    decision.path = landing->exists ? landing->path : std::string();
    decision.root = *root;
    return decision;
}

std::string refusalMessage(const EntityDecision& decision, const XMLCh* publicId, const XMLCh* systemId)
{
    std::string message = "External DTD or entity " + shown(systemId);
    if (publicId != nullptr && *publicId != 0)
        message += " (public id " + shown(publicId) + ")";
    message += " is not read: ";
    const char* const offline = "Install it locally and list it in an XML catalog (XML_CATALOG_FILES), or put it "
                                "beside the document.";
    switch (decision.kind) {
    case EntityDecision::Network:
        return message + "it needs the network. " + offline;
    case EntityDecision::NotLocal:
        return message + "it is not a local file. " + offline;
    case EntityDecision::CatalogNotLocal:
        return message + "the XML catalog maps it to " + shown(Utf16(decision.catalogAnswer.c_str()).c_str()) +
               ", which is not a local file. Point the catalog at a local copy.";
    case EntityDecision::NoDirectory:
        return message + "the document is not read from a file, so only files that an XML catalog lists are read. "
                         "List it in an XML catalog (XML_CATALOG_FILES).";
    case EntityDecision::NotRegular:
        return message + "it is not a regular file.";
    case EntityDecision::Outside:
    case EntityDecision::Read:
        break;
    }
    if (decision.catalogRoot)
        return message + "it lies outside the directory of the DTD that the XML catalog named.";
    return message + "it lies outside the directory of the document. Put it beside the document or below it, or "
                     "list it in an XML catalog (XML_CATALOG_FILES).";
}

std::unique_ptr<xercesc::InputSource> EntityPolicy::documentSource(const char* path)
{
    // What exists is a file, whatever its name looks like ("file:", "http:x"), and is opened by
    // its bytes: reports name it by the library's absolute form of the name, lossy where the name
    // is not UTF-8.
    struct stat status {};
    if (::stat(path, &status) == 0) {
        const std::u16string shownPath = lossyUtf16(path);
        const xercesc::LocalFileInputSource named(shownPath.c_str());
        return std::make_unique<FileSource>(named.getSystemId(), nullptr, path);
    }
    const Utf16 id(path);
    xercesc::XMLURL url;
    if (xercesc::XMLURL::parse(id.c_str(), url) && !url.isRelative()) {
        const XMLCh* host = url.getHost();
        const bool localHost =
            host == nullptr || *host == 0 || xercesc::XMLString::compareIString(host, u"localhost") == 0;
        if (url.getProtocol() == xercesc::XMLURL::File && localHost)
            return std::make_unique<xercesc::URLInputSource>(url);
        return std::make_unique<RefusedSource>(id.c_str(), fGuard,
                                               "The document " + shown(id.c_str()) +
                                                   " is not read: it is not a local file. Save it and give its path.");
    }
    return std::make_unique<xercesc::LocalFileInputSource>(id.c_str());
}

FileTextSource::FileTextSource(const XMLByte* data, XMLSize_t size, const std::string& path)
    : xercesc::MemBufInputSource(data, size, Utf16(path.c_str()).c_str()), fPath(path)
{}

void EntityPolicy::setDocument(const xercesc::InputSource& source)
{
    fRoots.clear();
    fDocumentDirectory.reset();
    fDocumentRoot.reset();
    fDocumentRootResolved = false;
    fAlias.reset();
    std::optional<std::string> path;
    if (const auto* file = dynamic_cast<const FileSource*>(&source)) {
        path = file->path();
        bool exact = true;
        lossyUtf16(*path, &exact);
        if (!exact) {
            const std::string shown = Utf8(source.getSystemId()).c_str();
            std::string actual = *path;
            if (actual.empty() || actual[0] != '/') {
                char here[PATH_MAX];
                if (::getcwd(here, sizeof here) != nullptr)
                    actual = std::string(here) + "/" + actual;
            }
            fAlias = PathAlias{directoryOf(shown), directoryOf(actual)};
        }
    } else if (const auto* text = dynamic_cast<const FileTextSource*>(&source)) {
        path = text->path();
    } else if (dynamic_cast<const xercesc::LocalFileInputSource*>(&source) != nullptr) {
        path = Utf8(source.getSystemId()).c_str();
    } else if (const auto* url = dynamic_cast<const xercesc::URLInputSource*>(&source))
        path = percentDecoded(Utf8(url->urlSrc().getPath()).c_str());
    if (path)
        fDocumentDirectory = directoryOf(*path);
}

xercesc::InputSource* EntityPolicy::resolveEntity(xercesc::XMLResourceIdentifier* resource)
{
    const XMLCh* publicId = resource->getPublicId();
    const XMLCh* systemId = resource->getSystemId();
    if (resource->getResourceIdentifierType() != xercesc::XMLResourceIdentifier::ExternalEntity)
        fGuard.refuse("External grammar " + shown(systemId) + " is not read: only DTDs are.");

    if (!fDocumentRootResolved && fDocumentDirectory)
        fDocumentRoot = canonical(*fDocumentDirectory);
    fDocumentRootResolved = true;
    std::optional<std::string> root = fDocumentRoot;
    bool catalogRoot = false;
    if (resource->getBaseURI() != nullptr) {
        const auto found = fRoots.find(resource->getBaseURI());
        if (found != fRoots.end()) {
            root = found->second;
            catalogRoot = !fDocumentRoot || found->second != *fDocumentRoot;
        }
    }
    EntityDecision decision = decideEntity(publicId, systemId, resource->getBaseURI(), root, fAlias);
    if (decision.kind != EntityDecision::Read) {
        decision.catalogRoot = catalogRoot;
        fGuard.refuse(refusalMessage(decision, publicId, systemId));
    }
    fRoots.emplace(decision.systemId, decision.root);
    EntityDecision notRegular;
    notRegular.kind = EntityDecision::NotRegular;
    return new FileSource(decision.systemId.c_str(), publicId, decision.path, fGuard,
                          refusalMessage(notRegular, publicId, systemId));
}

} // namespace tarnwick
