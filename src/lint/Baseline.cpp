// JSON through nlohmann's sorted object type: the same findings give the same bytes, and a mended model a one-line
// diff.
#include "Baseline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Paths.hpp"
#include "Settings.hpp"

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

} // namespace

Baseline Baseline::load(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw UsageError(file + ": cannot read the baseline: " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    return parse(content.str(), file);
}

Baseline Baseline::parse(const std::string& text, const std::string& file)
{
    Baseline baseline(file);
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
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
        for (const auto& [rule, count] : rules.items()) {
            if (!count.is_number_unsigned())
                throw UsageError(notBaseline(file, {"the count of ", rule, " in \"", path, "\" is no whole number"}));
            baseline.fCounts[path][rule] = count.get<std::size_t>();
        }
    }
    return baseline;
}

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

    // In the same directory, so that the rename replaces the old file in one step.
    std::vector<char> name(fFile.begin(), fFile.end());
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
    if (error == 0 && ::fchmod(fd, 0644) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(name.data(), fFile.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(name.data());
        throw UsageError(fFile + ": cannot write the baseline: " + std::strerror(error));
    }
}

} // namespace tarnwick::lint
