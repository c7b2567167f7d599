// One parser kind of the library with the project's configuration and limits on top: every event
// the limits count passes the guard before the parser handles it.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/StdInInputSource.hpp>
#include <xercesc/framework/XMLErrorReporter.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

#include "ParseGuard.hpp"
#include "ParseLimits.hpp"
#include "Transcode.hpp"

namespace tarnwick {

namespace detail {

// Gives the guard (and its memory manager) to the parser base, which is constructed after it.
struct GuardHolder {
    GuardHolder(ParseHost& host, const ParseLimits& limits) : fGuard(host, limits) {}
    ParseGuard fGuard;
};

} // namespace detail

// `Base` is the library's DOM parser or SAX2 reader; the kind built on it says where its scanner
// is. Documents a DOM parser builds allocate through the guard's memory manager, so one adopted
// from the parser must not outlive it.
template <typename Base>
class GuardedParser : private ParseHost, private detail::GuardHolder, public Base {
    static constexpr bool kReader = std::is_base_of<xercesc::SAX2XMLReader, Base>::value;

public:
    // `path` is a local path or an absolute URL, as the command line gives it.
    void parseFile(const char* path) { parseGuarded(*fGuard.fileSource(path)); }
    // The document on standard input; reports name it "stdin".
    void parseStdin() { parseGuarded(*fGuard.counted(std::make_unique<xercesc::StdInInputSource>())); }
    // Parses a document held in memory; `systemId` names it in reports. `encoding`, when given, is the
    // bytes' encoding whatever the document declares (text that was decoded before it came here). With
    // `asFile`, `systemId` is the local path of the file that the text stands for, which bounds the external
    // files read as the file's own directory would.
    void parseMemory(const XMLByte* data, std::size_t size, const char* systemId, const XMLCh* encoding = nullptr,
                     bool asFile = false)
    {
        std::unique_ptr<xercesc::MemBufInputSource> source =
            asFile ? std::make_unique<FileTextSource>(data, size, systemId)
                   : std::make_unique<xercesc::MemBufInputSource>(data, size, Utf16(systemId).c_str());
        if (encoding != nullptr)
            source->setEncoding(encoding);
        parseGuarded(*fGuard.counted(std::move(source)));
    }
    // True when the last parse stopped at one of the limits.
    bool limitHit() const { return fGuard.limitHit(); }

    // The reader only: `handler` gets the scanner's own events of the documents to come, in place of a
    // content handler, and the reader builds nothing for them (qualified names, namespace text, lists
    // of attributes). A content handler, when one is installed as well, gets its events as before.
    // One handler at a time: the library's removal of one of several never returns.
    void listenToScanner(xercesc::XMLDocumentHandler& handler)
    {
        static_assert(kReader, "only the SAX2 reader takes a handler of the scanner's events");
        stopListeningToScanner();
        this->installAdvDocHandler(&handler);
        fScannerListener = &handler;
    }
    void stopListeningToScanner()
    {
        static_assert(kReader, "only the SAX2 reader takes a handler of the scanner's events");
        if (fScannerListener != nullptr)
            this->removeAdvDocHandler(fScannerListener);
        fScannerListener = nullptr;
    }

    void startElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, const XMLSize_t attrCount,
                      const bool isEmpty, const bool isRoot) override
    {
        fGuard.startElement(elemDecl, attrList, attrCount, isEmpty);
        Base::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    }
    void endElement(const xercesc::XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override
    {
        fGuard.endElement();
        Base::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override
    {
        fGuard.characters(length);
        Base::docCharacters(chars, length, cdataSection);
    }
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override
    {
        fGuard.characters(length);
        Base::ignorableWhitespace(chars, length, cdataSection);
    }
    void docComment(const XMLCh* const comment) override
    {
        fGuard.markup(comment);
        Base::docComment(comment);
    }
    void docPI(const XMLCh* const target, const XMLCh* const data) override
    {
        fGuard.markup(target, data);
        Base::docPI(target, data);
    }
    void doctypeDecl(const xercesc::DTDElementDecl& root, const XMLCh* const publicId, const XMLCh* const systemId,
                     const bool hasIntSubset, const bool hasExtSubset) override
    {
        fGuard.doctypeSeen();
        Base::doctypeDecl(root, publicId, systemId, hasIntSubset, hasExtSubset);
    }
    void doctypeComment(const XMLCh* const comment) override
    {
        fGuard.markup(comment);
        Base::doctypeComment(comment);
    }
    void doctypePI(const XMLCh* const target, const XMLCh* const data) override
    {
        fGuard.markup(target, data);
        Base::doctypePI(target, data);
    }
    void elementDecl(const xercesc::DTDElementDecl& decl, const bool isIgnored) override
    {
        fGuard.elementDeclared(decl);
        Base::elementDecl(decl, isIgnored);
    }
    void error(const unsigned int errCode, const XMLCh* const msgDomain,
               const xercesc::XMLErrorReporter::ErrTypes errType, const XMLCh* const errorText,
               const XMLCh* const systemId, const XMLCh* const publicId, const XMLFileLoc lineNum,
               const XMLFileLoc colNum) override
    {
        if (fGuard.libraryError(errCode, msgDomain, systemId, publicId, lineNum, colNum))
            return;
        Base::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
    }

protected:
    // `leading` are the base's arguments before its memory manager.
    template <typename... Leading>
    explicit GuardedParser(const ParseLimits& limits, Leading... leading)
        : GuardHolder(*this, limits), Base(leading..., fGuard.memoryManager())
    {}

    ParseGuard& guard() { return fGuard; }

private:
    xercesc::ErrorHandler* guardedErrorHandler() override
    {
        xercesc::ErrorHandler* handler = this->getErrorHandler();
        return handler == fGuard.silentHandler() ? nullptr : handler;
    }

    // The guard sees the events, and hears of the library's errors, whoever listens: the library
    // hands them to the parser only while handlers are installed, so idle ones stand in for the
    // missing ones during a parse.
    class Listening {
    public:
        explicit Listening(GuardedParser& parser) : fParser(parser)
        {
            fSilent = parser.getErrorHandler() == nullptr;
            if (fSilent)
                parser.setErrorHandler(parser.fGuard.silentHandler());
            if constexpr (kReader) {
                // A handler of the scanner's events keeps them coming as well.
                fIdleContent = parser.getContentHandler() == nullptr && parser.fScannerListener == nullptr;
                if (fIdleContent)
                    parser.setContentHandler(&fIdle);
                fIdleLexical = parser.getLexicalHandler() == nullptr && parser.getDeclarationHandler() == nullptr &&
                               parser.getDTDHandler() == nullptr;
                if (fIdleLexical)
                    parser.setLexicalHandler(&fIdle);
            }
        }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;
        ~Listening()
        {
            if (fSilent)
                fParser.setErrorHandler(nullptr);
            if constexpr (kReader) {
                if (fIdleContent)
                    fParser.setContentHandler(nullptr);
                if (fIdleLexical)
                    fParser.setLexicalHandler(nullptr);
            }
        }

    private:
        GuardedParser& fParser;
        xercesc::DefaultHandler fIdle;
        bool fSilent = false;
        bool fIdleContent = false;
        bool fIdleLexical = false;
    };

    xercesc::XMLDocumentHandler* fScannerListener = nullptr;

    void parseGuarded(const xercesc::InputSource& source)
    {
        const Listening listening(*this);
        fGuard.begin();
        try {
            // Through the virtual call: a reader built on this one may wrap the source.
            this->parse(source);
        } catch (...) {
            fGuard.end();
            throw;
        }
        fGuard.end();
    }
};

} // namespace tarnwick
