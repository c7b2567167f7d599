// The settings that apply to one file: configuration files (the closest tarnwick-lint.toml, or --config, and the
// files it extends), then the command line's overrides; resolved here for every front end.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::lint {

constexpr char kConfigFileName[] = "tarnwick-lint.toml";

// A configuration or a command line that cannot be used: the run ends with status 2 and this text.
// The whole text stays in message(): what() ends at a NUL that a path or key may hold.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message), fMessage(message) {}
    const std::string& message() const { return fMessage; }

private:
    std::string fMessage;
};

// What the command line sets; each unset value leaves the configuration files' own.
struct SettingOverrides {
    std::optional<std::vector<std::string>> select; // replaces the files' selection
    std::vector<std::string> extendSelect, ignore;
    std::vector<std::string> severities; // "RULE=LEVEL"
    std::optional<std::vector<std::string>> include, exclude;
    std::optional<Profile> profile;
    std::optional<Severity> failOn;
    std::optional<std::string> baseline;
    std::optional<std::string> config; // --config: this file for every checked file
    bool isolated = false;             // --isolated: no configuration file at all
};

// A value and where it came from: "default", "--ignore" and so on, or "FILE:LINE".
template <typename T>
struct Setting {
    T value{};
    std::string origin = "default";
    std::string base; // the directory that relative globs and paths in it are relative to
};

struct PerFileIgnore {
    std::string glob;
    std::vector<std::string> selectors;
    std::string origin;
};

struct RuleSetting {
    bool enabled = true;
    Severity severity = Severity::Error;
    std::string enabledOrigin = "default", severityOrigin = "default";
};

struct LintSettings {
    std::string configFile;            // the file that applies, or empty; as messages name it
    std::vector<std::string> extended; // the files it extends, in the order they are applied
    std::vector<RuleSetting> rules;    // one for each of allRules(), in that order
    Setting<std::vector<std::string>> include, exclude;
    Setting<std::vector<PerFileIgnore>> perFileIgnores;
    Setting<Profile> profile;
    Setting<Severity> failOn;
    Setting<std::string> baseline; // absolute, or empty for none

    // The rule is reported for the file at the absolute path `file` (per-file-ignores included).
    bool reports(const std::string& rule, const std::string& file) const;
    // The rule's severity; Error for a rule that is not known.
    Severity severity(const std::string& rule) const;
    // The level of one finding: the one a setting names, else the checker's own where it depends on the document.
    Severity severity(const Finding& finding) const;
    // Whether a directory search takes the file or goes into the directory at the absolute `path`.
    bool included(const std::string& path) const;
    bool excluded(const std::string& path) const;
    // Each setting on a line with its origin, for --show-config.
    std::string describe() const;
};

// Throws a UsageError for a selector that names no known rule; `where` says where it was given.
void checkSelector(const std::string& selector, const std::string& where);

// "auto", "core", "cellml" or "sbml".
std::optional<Profile> parseProfile(const std::string& text);

// "error", "warning" or "info".
std::optional<Severity> parseSeverity(const std::string& text);

struct ConfigLayer;

// The settings that `layers` make over the defaults, applied in order: what a file extends, the file, then the
// command line. The defaults' globs are relative to `workingDirectory`.
LintSettings layeredSettings(const std::vector<const ConfigLayer*>& layers, const std::string& workingDirectory);

// Finds and reads configuration files on the calling thread, each once; the settings it hands out are immutable
// and may be shared with worker threads.
class SettingsResolver {
public:
    // `workingDirectory` is absolute; relative paths on the command line are taken against it. Throws a UsageError
    // for overrides that cannot be used, or a --config file that cannot be.
    SettingsResolver(SettingOverrides overrides, std::string workingDirectory);
    ~SettingsResolver();
    SettingsResolver(const SettingsResolver&) = delete;
    SettingsResolver& operator=(const SettingsResolver&) = delete;

    // The settings for the files in a directory, cached per directory. Throws a UsageError for a configuration
    // file that cannot be used.
    std::shared_ptr<const LintSettings> forDirectory(const std::string& directory);
    // For a file (or, for a directory, the files in it); "-" for standard input takes the working directory's.
    std::shared_ptr<const LintSettings> forPath(const std::string& path);

    const std::string& workingDirectory() const { return fWorkingDirectory; }

private:
    std::string closestConfig(const std::string& directory);
    // A file as messages name it: relative to the working directory when it lies below it.
    std::string shown(const std::string& file) const;
    // `origin`: the option or key that named the file, for the messages of one that cannot be read.
    std::shared_ptr<const ConfigLayer> layer(const std::string& file, const std::string& origin);
    std::shared_ptr<const LintSettings> resolve(const std::string& configFile);

    SettingOverrides fOverrides;
    std::string fWorkingDirectory;
    std::shared_ptr<const ConfigLayer> fCommandLine;
    std::map<std::string, std::string> fClosest; // directory: its configuration file, or ""
    std::map<std::string, std::shared_ptr<const ConfigLayer>> fLayers;
    std::map<std::string, std::shared_ptr<const LintSettings>> fByConfig; // by configuration file ("" for none)
    std::map<std::string, std::shared_ptr<const LintSettings>> fByDirectory;
};

} // namespace tarnwick::lint
