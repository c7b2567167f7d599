// --output FILE: the output is written to a new file in FILE's folder and renamed over FILE once complete, so
// that a run that fails or is interrupted never leaves half a report where the last whole one was. A link is
// followed to the file it names; a FILE that is no regular file (a device, a FIFO) is written to directly, as it
// cannot be replaced; a folder is refused.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

namespace tarnwick::lint {

class OutputFile {
public:
    // Throws a UsageError when no file can be made in FILE's folder.
    explicit OutputFile(std::string path);
    ~OutputFile(); // removes the new file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return fStream; }
    // Flushes, closes and renames the new file over FILE; false with errno set when any of it fails.
    bool commit();

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(int fd) : fFd(fd) { setp(fData.data(), fData.data() + fData.size() - 1); }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        int fFd;
        std::array<char, 65536> fData{};
    };

    std::string fPath;
    std::string fTarget; // the file replaced: FILE, or what a link there names; empty when written directly
    std::string fTemp;   // empty when written directly
    int fFd = -1;
    Buffer fBuffer;
    std::ostream fStream;
    bool fCommitted = false;
};

} // namespace tarnwick::lint
