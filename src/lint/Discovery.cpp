// Directory search with POSIX calls: fnmatch for the globs, d_type to spare a stat per entry.
#include "Discovery.hpp"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace tarnwick::lint {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Entry {
    std::string name;
    unsigned char type; // d_type; DT_UNKNOWN where the file system does not say
};

bool matchesName(const std::string& name, const std::vector<std::string>& includes)
{
    return std::any_of(includes.begin(), includes.end(),
                       [&](const std::string& glob) { return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0; });
}

std::string join(const std::string& dir, const std::string& name)
{
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A directory that cannot be listed, reported in the words the checker uses for a file it cannot read.
Target unreadable(const std::string& dir, int error)
{
    Finding finding;
    finding.file = dir;
    finding.rule = "io-error";
    finding.message = "cannot read \"" + dir + "\": " + std::strerror(error); // no worker thread runs yet
    return Target{dir, dir, {finding}, false};
}

// The type of `path` from lstat, as a d_type value.
unsigned char typeOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return DT_UNKNOWN;
    if (S_ISDIR(info.st_mode))
        return DT_DIR;
    if (S_ISREG(info.st_mode))
        return DT_REG;
    if (S_ISLNK(info.st_mode))
        return DT_LNK;
    return DT_FIFO; // or another kind that is never opened from a directory search
}

void searchDirectory(const std::string& dir, const WalkFilter& filter, std::vector<Target>& out)
{
    std::vector<Entry> entries;
    {
        const std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
        if (!handle) {
            out.push_back(unreadable(dir, errno));
            return;
        }
        errno = 0;
        // readdir is safe for a stream that one thread reads; readdir_r is deprecated.
        // cppcheck-suppress readdirCalled
        while (const dirent* entry = ::readdir(handle.get())) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.push_back({entry->d_name, entry->d_type});
            errno = 0;
        }
        if (errno != 0) {
            out.push_back(unreadable(dir, errno));
            return;
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    for (const Entry& entry : entries) {
        const std::string path = join(dir, entry.name);
        const unsigned char type = entry.type == DT_UNKNOWN ? typeOf(path) : entry.type;
        if (filter.excluded && filter.excluded(dir, path))
            continue;
        if (type == DT_DIR) {
            searchDirectory(path, filter, out);
        } else if (type == DT_REG && filter.included(dir, path)) {
            out.push_back({path, path, {}, true});
        } else if (type == DT_LNK && filter.included(dir, path)) {
            // A link to a directory is passed over; one that leads nowhere is checked, to report that.
            struct stat info {};
            const bool resolved = ::stat(path.c_str(), &info) == 0;
            if (!resolved || S_ISREG(info.st_mode))
                out.push_back({path, path, {}, true});
        }
    }
}

} // namespace

std::vector<Target> discoverTargets(const std::vector<std::string>& paths, const std::vector<std::string>& includes)
{
    WalkFilter filter;
    filter.included = [&includes](const std::string&, const std::string& path) {
        return matchesName(path.substr(path.rfind('/') + 1), includes);
    };
    return discoverTargets(paths, filter);
}

std::vector<Target> discoverTargets(const std::vector<std::string>& paths, const WalkFilter& filter)
{
    std::vector<Target> targets;
    for (const std::string& path : paths) {
        struct stat info {};
        if (path == "-")
            targets.push_back({path, "<stdin>", {}, true});
        else if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            searchDirectory(path, filter, targets);
        else
            targets.push_back({path, path, {}, true});
    }
    return targets;
}

} // namespace tarnwick::lint
