// JSON-RPC messages framed by a Content-Length header, as the language server protocol sends them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwick::server {

// The largest message body read; a larger one is refused before anything is allocated for it.
constexpr std::size_t kMaxContentLength = std::size_t{64} << 20;
// The most bytes of headers before the empty line that ends them.
constexpr std::size_t kMaxHeaderBytes = 8192;

// Reads frames from a file descriptor, buffered.
class FrameReader {
public:
    explicit FrameReader(int fd) : fFd(fd) {}

    enum class Status {
        Message,   // `body` holds one message's body
        End,       // the input ended between messages
        Malformed, // headers without a usable Content-Length: passed over; `error` says why, and reading goes on
        Fatal      // the input cannot be followed any further (a length over the limit, endless headers, a cut body)
    };
    Status next(std::string& body, std::string& error);

private:
    // Reads more input into the buffer; false at its end or on an error.
    bool fill();

    int fFd;
    std::vector<char> fBuffer;
    std::size_t fBegin = 0, fEnd = 0;
};

// The frame of one message body.
std::string frame(const std::string& body);

} // namespace tarnwick::server
