// JSON through nlohmann's sorted object type: the same findings give the same bytes, and a mended model a one-line
// diff.
#include "Baseline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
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

// Whether `path` is already as relativePath() writes it: names, none of them ".", ".." or empty, not from the root.
// tarnwick-lint writes most entries so, and they need not be taken apart.
bool plainRelative(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view part = path.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..")
            return false;
        begin = end + 1;
    }
    return true;
}

// A baseline read as a stream of events into its counts: a large one costs its counts, and no tree of the whole
// file besides (several times the file's size). The first fault of the entries is kept for after the version.
class BaselineReader : public nlohmann::json::json_sax_t {
public:
    BaselineReader(const std::string& file, const std::string& directory, Baseline::Counts& counts)
        : fFile(file), fDirectory(directory), fCounts(counts)
    {}

    // Throws the UsageError for what the events showed: a parse error, a missing or other version, no files, a
    // faulty entry.
    void finish() const
    {
        if (fParseError)
            throw UsageError(fFile + ": not a baseline: " + *fParseError);
        if (!fVersion)
            throw UsageError(fFile + ": not a baseline: no version");
        if (*fVersion != std::to_string(Baseline::kVersion))
            throw UsageError(fFile + ": a baseline of version " + *fVersion +
                             ", which this tarnwick-lint does not know (it writes version " +
                             std::to_string(Baseline::kVersion) + ")");
        if (!fFiles)
            throw UsageError(fFile + ": not a baseline: no files");
        if (fEntryError)
            throw UsageError(*fEntryError);
    }

    bool null() override { return scalar(std::nullopt, std::nullopt); }
    bool boolean(bool /*value*/) override { return scalar(std::nullopt, std::nullopt); }
    bool number_integer(number_integer_t value) override { return scalar(std::nullopt, std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value, std::to_string(value)); }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override
    {
        return scalar(std::nullopt, std::nullopt);
    }
    bool string(string_t& /*value*/) override { return scalar(std::nullopt, std::nullopt); }
    bool binary(binary_t& /*value*/) override { return scalar(std::nullopt, std::nullopt); }

    bool start_object(std::size_t /*elements*/) override
    {
        Role role = Role::Other;
        if (fOpen.empty())
            role = Role::Top;
        else if (in(Role::Top) && fTopKey == "files")
            role = Role::Files;
        else if (in(Role::Files))
            role = Role::Entry;
        else if (in(Role::Entry))
            countFault();
        if (role == Role::Files)
            fFiles = true;
        fOpen.push_back(role);
        return true;
    }

    bool start_array(std::size_t /*elements*/) override
    {
        if (in(Role::Files))
            entryFault();
        else if (in(Role::Entry))
            countFault();
        fOpen.push_back(Role::Other);
        return true;
    }

    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool key(string_t& name) override
    {
        if (in(Role::Top)) {
            fTopKey = name;
        } else if (in(Role::Files)) {
            fPath = name;
            // As the run looks entries up: relative to this folder, by text alone.
            fKey = plainRelative(name) ? name : relativePath(absolutePath(name, fDirectory), fDirectory);
            if (fKey == "." && !fEntryError)
                fEntryError = notBaseline(fFile, {"the entry \"", fPath, "\" names the baseline's own folder"});
        } else if (in(Role::Entry)) {
            fRule = name;
        }
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::json::exception& error) override
    {
        fParseError = error.what();
        return false;
    }

private:
    enum class Role : std::uint8_t { Top, Files, Entry, Other };

    bool in(Role role) const { return !fOpen.empty() && fOpen.back() == role; }

    bool end()
    {
        if (!fOpen.empty())
            fOpen.pop_back();
        return true;
    }

    // A value that is no object or array: `count` when it is a whole number of at least 0, `text` when it is
    // any whole number.
    bool scalar(std::optional<std::size_t> count, const std::optional<std::string>& text)
    {
        if (in(Role::Top) && fTopKey == "version") {
            fVersion = text;
        } else if (in(Role::Files)) {
            entryFault();
        } else if (in(Role::Entry)) {
            if (!count) {
                countFault();
            } else if (fKey != ".") {
                std::size_t& sum = fCounts[fKey][fRule];
                sum = *count > std::numeric_limits<std::size_t>::max() - sum ? std::numeric_limits<std::size_t>::max()
                                                                             : sum + *count;
            }
        }
        return true;
    }

    void entryFault()
    {
        if (!fEntryError)
            fEntryError = notBaseline(fFile, {"the entry of \"", fPath, "\" is no object"});
    }

    void countFault()
    {
        if (!fEntryError)
            fEntryError = notBaseline(fFile, {"the count of ", fRule, " in \"", fPath, "\" is no whole number"});
    }

    const std::string& fFile;
    const std::string& fDirectory;
    Baseline::Counts& fCounts;
    std::vector<Role> fOpen;
    std::string fTopKey, fPath, fKey, fRule;
    std::optional<std::string> fVersion, fParseError, fEntryError;
    bool fFiles = false;
};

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
        if (link.empty() || link[0] != '/') {
            std::string directory = parentDirectory(path);
            directory += '/';
            link.insert(0, directory);
        }
        path = std::move(link);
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
    const std::string content = readSettingsFile(file, kBaselineFileLimit, namedBy(origin, file), "baseline");
    return parse(content, file);
}

Baseline Baseline::parse(const std::string& text, const std::string& file)
{
    Baseline baseline(file);
    BaselineReader reader(file, baseline.fDirectory, baseline.fCounts);
    nlohmann::json::sax_parse(text, &reader);
    reader.finish();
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

std::string Baseline::text() const
{
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, rules] : fCounts) {
        for (const auto& [rule, count] : rules) {
            if (count > 0)
                files[path][rule] = count;
        }
    }
    const nlohmann::json json{{"version", kVersion}, {"tool", "tarnwick-lint"}, {"files", files}};
    return json.dump(2) + "\n";
}

void Baseline::write() const
{
    const std::string text = this->text();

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
