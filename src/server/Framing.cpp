// Reading and writing framed messages.
#include "Framing.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwick::server {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

} // namespace

bool FrameReader::fill()
{
    if (fBegin > 0) {
        std::memmove(fBuffer.data(), fBuffer.data() + fBegin, fEnd - fBegin);
        fEnd -= fBegin;
        fBegin = 0;
    }
    if (fBuffer.size() - fEnd < 65536)
        fBuffer.resize(std::max<std::size_t>(fBuffer.size() * 2, fEnd + 65536));
    for (;;) {
        const ssize_t got = ::read(fFd, fBuffer.data() + fEnd, fBuffer.size() - fEnd);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        fEnd += static_cast<std::size_t>(got);
        return true;
    }
}

FrameReader::Status FrameReader::next(std::string& body, std::string& error)
{
    // The headers: lines ended by CR LF (a bare LF is taken too), up to an empty one.
    std::size_t headerEnd = 0, bodyStart = 0;
    for (;;) {
        const char* begin = fBuffer.data() + fBegin;
        const std::string_view pending(begin, fEnd - fBegin);
        std::size_t at = pending.find("\r\n\r\n");
        std::size_t separator = 4;
        if (const std::size_t lf = pending.find("\n\n"); lf != std::string_view::npos && lf < at) {
            at = lf;
            separator = 2;
        }
        if (at != std::string_view::npos) {
            headerEnd = at;
            bodyStart = at + separator;
            break;
        }
        if (pending.size() > kMaxHeaderBytes) {
            error = "headers longer than " + std::to_string(kMaxHeaderBytes) + " bytes without an empty line";
            return Status::Fatal;
        }
        if (!fill()) {
            if (fEnd == fBegin || std::all_of(fBuffer.begin() + static_cast<std::ptrdiff_t>(fBegin),
                                              fBuffer.begin() + static_cast<std::ptrdiff_t>(fEnd),
                                              [](char c) { return c == '\r' || c == '\n'; }))
                return Status::End;
            error = "the input ended inside a message's headers";
            return Status::Fatal;
        }
    }
    if (headerEnd > kMaxHeaderBytes) {
        error = "headers longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
        return Status::Fatal;
    }
    const std::string headers(fBuffer.data() + fBegin, headerEnd);
    fBegin += bodyStart;
    bool haveLength = false;
    std::size_t length = 0;
    std::size_t lineBegin = 0;
    while (lineBegin < headers.size()) {
        std::size_t lineEnd = headers.find('\n', lineBegin);
        if (lineEnd == std::string::npos)
            lineEnd = headers.size();
        std::string line = headers.substr(lineBegin, lineEnd - lineBegin);
        lineBegin = lineEnd + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            error = "a header line without a colon";
            return Status::Malformed;
        }
        if (lowered(line.substr(0, colon)) != "content-length")
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos) {
            error = "a Content-Length that is no number";
            return Status::Malformed;
        }
        length = std::stoull(value);
        haveLength = true;
    }
    if (!haveLength) {
        error = "headers without a Content-Length";
        return Status::Malformed;
    }
    if (length > kMaxContentLength) {
        error = "a Content-Length of " + std::to_string(length) + " bytes, more than the limit of " +
                std::to_string(kMaxContentLength);
        return Status::Fatal;
    }
    body.clear();
    body.reserve(length);
    while (body.size() < length) {
        if (fBegin == fEnd && !fill()) {
            error = "the input ended inside a message of " + std::to_string(length) + " bytes";
            return Status::Fatal;
        }
        const std::size_t take = std::min(length - body.size(), fEnd - fBegin);
        body.append(fBuffer.data() + fBegin, take);
        fBegin += take;
    }
    return Status::Message;
}

std::string frame(const std::string& body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace tarnwick::server
