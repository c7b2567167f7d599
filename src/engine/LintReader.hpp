// The project's streaming reader as the engine uses it.
#pragma once

#include <cstddef>
#include <vector>

#include "LimitedSAX2Reader.hpp"

namespace tarnwick::lint {

// The project's reader, with the first bytes of the document besides: the prolog gives no event
// to place the root's start tag by.
class LintReader : public LimitedSAX2Reader {
public:
    using SAX2XMLReaderImpl::parse;

    // The prolog of any sensible document fits; a longer one only costs the root's exact place.
    static constexpr std::size_t kPrefixLimit = std::size_t{1} << 20;

    explicit LintReader(const ParseLimits& limits = ParseLimits());

    // The document entity's bytes from its first, as far as they have been read, until stopRecording().
    const std::vector<unsigned char>& prefix() const { return fPrefix; }
    void stopRecording() { fRecording = false; }
    // Whether the documents to come are recorded at all: a verdict places nothing.
    void setRecordPrefix(bool record) { fRecordPrefix = record; }

    void parse(const xercesc::InputSource& source) override;

private:
    friend class RecordingStream;
    void record(const unsigned char* bytes, std::size_t count);

    std::vector<unsigned char> fPrefix;
    bool fRecording = false;
    bool fRecordPrefix = true;
};

} // namespace tarnwick::lint
