// Configuration and baseline files read whole, the one way: what a repository holds may be hostile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tarnwick::lint {

// The largest configuration file read, and the largest baseline: a baseline holds every file of a big repository.
inline constexpr std::size_t kConfigFileLimit = std::size_t{4} << 20;
inline constexpr std::size_t kBaselineFileLimit = std::size_t{256} << 20;

// The bytes of the regular file `path`, at most `limit` of them. Anything else is refused at once with a UsageError
// "NAMED: why": a directory, a FIFO (opened without waiting for a writer), a device, a file larger than `limit`.
// `named` says where the path came from and names it ("--baseline: base.json"); `kind` says what it was to be
// ("configuration file").
std::string readSettingsFile(const std::string& path, std::size_t limit, const std::string& named, const char* kind);

// What a file of this mode is, when not a regular file: "is a directory", "is a FIFO, not a regular file"...
const char* notRegular(mode_t mode);

// `origin` (a key or an option, or empty for none) and `file` as messages name them: "ORIGIN: FILE".
std::string namedBy(const std::string& origin, const std::string& file);

} // namespace tarnwick::lint
