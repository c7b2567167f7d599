// A program started with standard input, output or error closed (cron, a daemon, `<&-`) would hand
// those numbers to the next files it opens: a worker reading "-" would read another worker's file,
// and the output could land in a file being written. Each closed one is held open on /dev/null the
// wrong way round, so that reading standard input or writing the others still fails as it would have.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick {

inline void holdClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one, as those below are open.
        int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held < 0)
            held = ::open("/", O_PATH | O_DIRECTORY); // no /dev: neither readable nor writable either
        if (held >= 0 && held != fd)
            ::close(held);
    }
}

// Whether standard input can be read: false when it is closed or held by holdClosedStandardDescriptors().
inline bool standardInputReadable()
{
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    return flags != -1 && (flags & O_PATH) == 0 && (flags & O_ACCMODE) != O_WRONLY;
}

} // namespace tarnwick
