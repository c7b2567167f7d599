// The reader's copy of the document's first bytes.
#include "LintReader.hpp"

#include <xercesc/util/BinInputStream.hpp>

namespace tarnwick::lint {

// Passes the document's bytes through and copies them to the reader while it records.
class RecordingStream : public xercesc::BinInputStream {
public:
    RecordingStream(xercesc::BinInputStream* inner, LintReader& reader) : fInner(inner), fReader(reader) {}

    XMLFilePos curPos() const override { return fInner->curPos(); }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        const XMLSize_t count = fInner->readBytes(toFill, maxToRead);
        fReader.record(toFill, count);
        return count;
    }
    const XMLCh* getContentType() const override { return fInner->getContentType(); }
    const XMLCh* getEncoding() const override { return fInner->getEncoding(); }

private:
    std::unique_ptr<xercesc::BinInputStream> fInner;
    LintReader& fReader;
};

namespace {

class RecordingSource : public xercesc::InputSource {
public:
    RecordingSource(const xercesc::InputSource& inner, LintReader& reader)
        : InputSource(inner.getSystemId(), inner.getPublicId()), fInner(inner), fReader(reader)
    {
        if (inner.getEncoding() != nullptr)
            setEncoding(inner.getEncoding());
        setIssueFatalErrorIfNotFound(inner.getIssueFatalErrorIfNotFound());
    }

    xercesc::BinInputStream* makeStream() const override
    {
        xercesc::BinInputStream* stream = fInner.makeStream();
        return stream == nullptr ? nullptr : new RecordingStream(stream, fReader);
    }

private:
    const xercesc::InputSource& fInner;
    LintReader& fReader;
};

} // namespace

LintReader::LintReader(const ParseLimits& limits) : LimitedSAX2Reader(limits) {}

void LintReader::parse(const xercesc::InputSource& source)
{
    fPrefix.clear();
    fRecording = fRecordPrefix;
    const RecordingSource recording(source, *this);
    SAX2XMLReaderImpl::parse(recording);
}

void LintReader::record(const unsigned char* bytes, std::size_t count)
{
    if (!fRecording)
        return;
    const std::size_t room = kPrefixLimit - fPrefix.size();
    if (count > room) {
        count = room;
        fRecording = false;
    }
    fPrefix.insert(fPrefix.end(), bytes, bytes + count);
}

} // namespace tarnwick::lint
