// One source of settings as read: a configuration file, or the command line's overrides.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Settings.hpp"

namespace tarnwick::lint {

struct ConfigLayer {
    std::string file;        // absolute; empty for the command line
    std::string extend;      // the file this one extends (absolute), or empty
    std::string extendWhere; // "FILE:LINE: extend", for messages about the file it names
    std::optional<Setting<std::vector<std::string>>> select, extendSelect, ignore, include, exclude;
    std::vector<std::pair<std::string, Setting<Severity>>> severities; // selector, level
    std::optional<Setting<std::vector<PerFileIgnore>>> perFileIgnores;
    std::optional<Setting<Profile>> profile;
    std::optional<Setting<Severity>> failOn;
    std::optional<Setting<std::string>> baseline; // absolute
};

// The deepest nesting of tables, arrays and key parts that a configuration file may have.
inline constexpr std::size_t kConfigNestingLimit = 64;

// Reads a tarnwick-lint.toml; throws a UsageError naming the file, the line and the key for anything it cannot
// use: a file that cannot be read (not a regular file, larger than kConfigFileLimit) or parsed, nesting deeper
// than kConfigNestingLimit, an unknown key, a value of the wrong kind, an unknown rule. `file` is absolute;
// `display` names it in messages and origins; `origin` is the option or key that named it, if any.
ConfigLayer readConfigFile(const std::string& file, const std::string& display, const std::string& origin = {});
// The same for the file's text, already read.
ConfigLayer readConfigText(const std::string& text, const std::string& file, const std::string& display);

// The refusal to turn off one of the rules that cannot be: `where` says where that was asked.
[[noreturn]] void refuseIgnore(const std::string& rule, const std::string& where);

} // namespace tarnwick::lint
