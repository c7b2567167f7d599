// Opened with O_NONBLOCK, so that a FIFO does not hold the open until a writer comes, then told apart by fstat;
// read in chunks up to the limit, so that a file that never ends (a device, a file still growing) costs no more.
#include "SettingsFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Settings.hpp"

namespace tarnwick::lint {

const char* notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a regular file";
    return "is not a regular file";
}

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fFd(fd) {}
    ~Descriptor()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fFd; }

private:
    int fFd;
};

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

} // namespace

std::string namedBy(const std::string& origin, const std::string& file)
{
    return origin.empty() ? file : origin + ": " + file;
}

std::string readSettingsFile(const std::string& path, std::size_t limit, const std::string& named, const char* kind)
{
    const auto refuse = [&](const std::string& why) { return UsageError(named + ": " + why); };
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw refuse(std::string("cannot read the ") + kind + ": " + std::strerror(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw refuse(std::string("cannot read the ") + kind + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw refuse(notRegular(info.st_mode));
    const std::string tooLarge = std::string("larger than the ") + megabytes(limit) + " a " + kind + " may have";
    if (static_cast<unsigned long long>(info.st_size) > limit)
        throw refuse(tooLarge);
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t size = 0;
    for (;;) {
        if (size == content.size()) {
            // Grown since fstat, or a file whose size says nothing (/proc): one byte past the limit tells.
            if (size > limit)
                throw refuse(tooLarge);
            content.resize(std::min(limit + 1, std::max<std::size_t>(size * 2, 4096)));
        }
        const ssize_t n = ::read(file.get(), &content[size], content.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw refuse(std::string("cannot read the ") + kind + ": " + std::strerror(errno));
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    if (size > limit)
        throw refuse(tooLarge);
    content.resize(size);
    return content;
}

} // namespace tarnwick::lint
