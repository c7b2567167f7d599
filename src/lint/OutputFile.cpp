#include "OutputFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Settings.hpp"

namespace tarnwick::lint {

namespace {

// mkostemp's template in FILE's folder: a hidden name beside it, so that the rename stays in one file system.
std::string temporaryName(const std::string& path)
{
    if (path.empty())
        return {};
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return (slash == std::string::npos ? "./" : folder) + "." + name + ".XXXXXX";
}

[[noreturn]] void cannotWrite(const std::string& path)
{
    throw UsageError("--output: cannot write \"" + path + "\": " + std::strerror(errno));
}

// The file to replace: FILE, or the file a link at FILE names. Empty when FILE exists as no regular file.
std::string replaced(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        throw UsageError("--output: \"" + path + "\" names no file");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return path;
    if (S_ISDIR(info.st_mode))
        throw UsageError("--output: \"" + path + "\" is a folder");
    if (!S_ISREG(info.st_mode))
        return {};
    char* target = ::realpath(path.c_str(), nullptr);
    if (target == nullptr)
        cannotWrite(path);
    std::string resolved(target);
    std::free(target); // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
    return resolved;
}

int makeTemporary(std::string& name, const std::string& path)
{
    if (name.empty()) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            cannotWrite(path);
        return fd;
    }
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0)
        cannotWrite(path);
    name.assign(buffer.data());
    // As a file the shell would make: mkostemp's 0600, widened as far as the umask allows.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

} // namespace

OutputFile::OutputFile(std::string path)
    : fPath(std::move(path)), fTarget(replaced(fPath)), fTemp(temporaryName(fTarget)), fFd(makeTemporary(fTemp, fPath)),
      fBuffer(fFd), fStream(&fBuffer)
{}

OutputFile::~OutputFile()
{
    if (fCommitted)
        return;
    if (fFd >= 0)
        ::close(fFd);
    if (!fTemp.empty())
        ::unlink(fTemp.c_str());
}

bool OutputFile::commit()
{
    fStream.flush();
    if (!fStream)
        return false;
    const int fd = fFd;
    fFd = -1;
    if (::close(fd) != 0 || (!fTemp.empty() && ::rename(fTemp.c_str(), fTarget.c_str()) != 0))
        return false;
    fCommitted = true;
    return true;
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
}

int OutputFile::Buffer::sync()
{
    const char* at = pbase();
    while (at < pptr()) {
        const ssize_t written = ::write(fFd, at, static_cast<std::size_t>(pptr() - at));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return -1;
        at += written;
    }
    setp(fData.data(), fData.data() + fData.size() - 1);
    return 0;
}

} // namespace tarnwick::lint
