// JSON through nlohmann's sorted object type: the same findings give the same bytes, and a mended model a one-line
// diff.
#include "Baseline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Paths.hpp"
#include "Settings.hpp"
#include "SettingsFile.hpp"

namespace tarnwick::lint {

Baseline::Baseline(std::string file) : fFile(std::move(file)), fDirectory(parentDirectory(fFile)) {}

namespace {

std::string notBaseline(const std::string& file, std::initializer_list<std::string_view> why)
{
    std::string message = file;
    message += ": not a baseline: ";
    for (const std::string_view part : why)
        message += part;
    return message;
}

// The file that writing `file` replaces: itself, or where its chain of symbolic links ends, which need not exist.
std::string writeTarget(const std::string& file)
{
    std::string path = file;
    for (int links = 0; links < 40; ++links) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real); // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
            return resolved;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), &link[0], link.size());
        if (length < 0)
            return path;
        link.resize(static_cast<std::size_t>(length));
        path = !link.empty() && link[0] == '/' ? link : parentDirectory(path) + "/" + link;
    }
    throw UsageError(file + ": cannot write the baseline: " + std::strerror(ELOOP));
}

// The mode and owner of the regular file at `target`, if there is one; a UsageError for anything else there.
std::optional<struct stat> replaced(const std::string& file, const std::string& target)
{
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.st_mode))
        throw UsageError(file + ": cannot write the baseline: it " + notRegular(info.st_mode) + ", left as it is");
    return info;
}

} // namespace

Baseline Baseline::load(const std::string& file, const std::string& origin)
{
    Baseline baseline(file);
    const std::string content = readSettingsFile(file, kBaselineFileLimit, namedBy(origin, file), "baseline");
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(content);
    } catch (const nlohmann::json::exception& e) {
        throw UsageError(file + ": not a baseline: " + e.what());
    }
    const auto version = json.find("version");
    if (!json.is_object() || version == json.end() || !version->is_number_integer())
        throw UsageError(file + ": not a baseline: no version");
    if (*version != kVersion)
        throw UsageError(file + ": a baseline of version " + version->dump() +
                         ", which this tarnwick-lint does not know (it writes version " + std::to_string(kVersion) +
                         ")");
    const auto files = json.find("files");
    if (files == json.end() || !files->is_object())
        throw UsageError(file + ": not a baseline: no files");
    for (const auto& [path, rules] : files->items()) {
        if (!rules.is_object())
            throw UsageError(notBaseline(file, {"the entry of \"", path, "\" is no object"}));
        // As the run looks entries up: relative to this folder, by text alone.
        const std::string key = relativePath(absolutePath(path, baseline.fDirectory), baseline.fDirectory);
        if (key == ".")
            throw UsageError(notBaseline(file, {"the entry \"", path, "\" names the baseline's own folder"}));
        for (const auto& [rule, count] : rules.items()) {
            if (!count.is_number_unsigned())
                throw UsageError(notBaseline(file, {"the count of ", rule, " in \"", path, "\" is no whole number"}));
            std::size_t& sum = baseline.fCounts[key][rule];
            const auto more = count.get<std::size_t>();
            sum = more > std::numeric_limits<std::size_t>::max() - sum ? std::numeric_limits<std::size_t>::max()
                                                                       : sum + more;
        }
    }
    return baseline;
}

Baseline Baseline::movedTo(std::string file) const
{
    Baseline moved(std::move(file));
    for (const auto& [path, rules] : fCounts)
        moved.fCounts[relativePath(absolutePath(path, fDirectory), moved.fDirectory)] = rules;
    return moved;
}

void Baseline::checkWritable() const { replaced(fFile, writeTarget(fFile)); }

void Baseline::write() const
{
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, rules] : fCounts) {
        for (const auto& [rule, count] : rules) {
            if (count > 0)
                files[path][rule] = count;
        }
    }
    const nlohmann::json json{{"version", kVersion}, {"tool", "tarnwick-lint"}, {"files", files}};
    const std::string text = json.dump(2) + "\n";

    // In the same directory as what it replaces, so that the rename replaces the old file in one step.
    const std::string target = writeTarget(fFile);
    const std::optional<struct stat> old = replaced(fFile, target);
    std::vector<char> name(target.begin(), target.end());
    const std::string suffix = ".tmp.XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw UsageError(fFile + ": cannot write the baseline: " + std::strerror(errno));
    std::size_t written = 0;
    int error = 0;
    while (written < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // The owner first: a change of owner clears the set-user-ID bits that the mode then sets. Only root may give
    // a file away, so a failed change of owner leaves this user's.
    if (error == 0 && old && ::fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM)
        error = errno;
    if (error == 0 && ::fchmod(fd, old ? old->st_mode & 07777 : 0644) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(name.data(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(name.data());
        throw UsageError(fFile + ": cannot write the baseline: " + std::strerror(error));
    }
}

} // namespace tarnwick::lint
