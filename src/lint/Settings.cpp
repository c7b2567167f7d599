// Resolution in layers as ruff does it: each layer's selection starts from its `select` (or what came before),
// adds `extend-select` and takes away `ignore`, the more specific selector winning within a layer.
#include "Settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "ConfigLayer.hpp"
#include "Paths.hpp"
#include "Report.hpp"

namespace tarnwick::lint {

namespace {

const char* profileName(Profile profile)
{
    switch (profile) {
    case Profile::Core:
        return "core";
    case Profile::Cellml:
        return "cellml";
    case Profile::Sbml:
        return "sbml";
    case Profile::Auto:
        break;
    }
    return "auto";
}

// The length of the longest selector of `list` that selects `rule`; 0 for none.
std::size_t bestMatch(const std::vector<std::string>& list, const std::string& rule)
{
    std::size_t best = 0;
    for (const std::string& selector : list) {
        if (selects(selector, rule))
            best = std::max(best, selector.size());
    }
    return best;
}

// Whatever stands there under the name counts, so that a directory or FIFO so named is refused when it is
// read rather than passed over, which would drop its settings without a word.
bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

template <typename T>
void take(Setting<T>& into, const std::optional<Setting<T>>& from)
{
    if (from)
        into = *from;
}

void apply(LintSettings& settings, const ConfigLayer& layer)
{
    const std::vector<RuleDoc>& rules = allRules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        RuleSetting& rule = settings.rules[i];
        const std::string& id = rules[i].id;
        std::size_t selected = 0;
        if (layer.select) {
            selected = bestMatch(layer.select->value, id);
            rule.enabled = selected > 0;
            rule.enabledOrigin = layer.select->origin;
        }
        if (layer.extendSelect) {
            if (const std::size_t extra = bestMatch(layer.extendSelect->value, id); extra > 0) {
                selected = std::max(selected, extra);
                rule.enabled = true;
                rule.enabledOrigin = layer.extendSelect->origin;
            }
        }
        if (layer.ignore) {
            const std::size_t ignored = bestMatch(layer.ignore->value, id);
            if (ignored > 0 && ignored >= selected && !unignorable(id)) {
                rule.enabled = false;
                rule.enabledOrigin = layer.ignore->origin;
            }
        }
        if (unignorable(id))
            rule.enabled = true;
        for (const auto& [selector, level] : layer.severities) {
            if (selects(selector, id)) {
                rule.severity = level.value;
                rule.severityOrigin = level.origin;
            }
        }
    }
    take(settings.include, layer.include);
    take(settings.exclude, layer.exclude);
    take(settings.perFileIgnores, layer.perFileIgnores);
    take(settings.profile, layer.profile);
    take(settings.failOn, layer.failOn);
    take(settings.baseline, layer.baseline);
}

std::string joinList(const std::vector<std::string>& values)
{
    std::string text = "[";
    for (const std::string& value : values)
        text += (text.size() > 1 ? ", \"" : "\"") + value + "\"";
    return text + "]";
}

void line(std::ostringstream& out, const std::string& setting, const std::string& origin)
{
    out << setting << std::string(setting.size() < 48 ? 48 - setting.size() : 1, ' ') << "# " << origin << '\n';
}

} // namespace

void checkSelector(const std::string& selector, const std::string& where)
{
    const std::vector<RuleDoc>& rules = allRules();
    if (std::none_of(rules.begin(), rules.end(), [&](const RuleDoc& rule) { return selects(selector, rule.id); }))
        throw UsageError(where + ": unknown rule \"" + selector + "\" (tarnwick-lint(1) lists the rules)");
}

void refuseIgnore(const std::string& rule, const std::string& where)
{
    throw UsageError(where + ": " + rule +
                     " cannot be ignored: a document that cannot be read or parsed was not checked at all");
}

std::optional<Profile> parseProfile(const std::string& text)
{
    if (text == "auto")
        return Profile::Auto;
    if (text == "core")
        return Profile::Core;
    if (text == "cellml")
        return Profile::Cellml;
    if (text == "sbml")
        return Profile::Sbml;
    return std::nullopt;
}

std::optional<Severity> parseSeverity(const std::string& text)
{
    if (text == "error")
        return Severity::Error;
    if (text == "warning")
        return Severity::Warning;
    if (text == "info")
        return Severity::Info;
    return std::nullopt;
}

bool LintSettings::reports(const std::string& rule, const std::string& file) const
{
    const std::vector<RuleDoc>& all = allRules();
    const auto found = std::find_if(all.begin(), all.end(), [&](const RuleDoc& doc) { return doc.id == rule; });
    if (found != all.end() && !rules[static_cast<std::size_t>(found - all.begin())].enabled)
        return false;
    if (unignorable(rule) || perFileIgnores.value.empty())
        return true;
    const std::string relative = relativePath(file, perFileIgnores.base);
    for (const PerFileIgnore& ignore : perFileIgnores.value) {
        if (globMatches(ignore.glob, relative) && bestMatch(ignore.selectors, rule) > 0)
            return false;
    }
    return true;
}

Severity LintSettings::severity(const std::string& rule) const
{
    const std::vector<RuleDoc>& all = allRules();
    const auto found = std::find_if(all.begin(), all.end(), [&](const RuleDoc& doc) { return doc.id == rule; });
    return found == all.end() ? Severity::Error : rules[static_cast<std::size_t>(found - all.begin())].severity;
}

Severity LintSettings::severity(const Finding& finding) const
{
    const std::vector<RuleDoc>& all = allRules();
    const auto found = std::find_if(all.begin(), all.end(), [&](const RuleDoc& doc) { return doc.id == finding.rule; });
    if (found == all.end())
        return Severity::Error;
    const RuleSetting& setting = rules[static_cast<std::size_t>(found - all.begin())];
    if (setting.severityOrigin != "default")
        return setting.severity;
    // Where the level depends on the document, the checker's stands until a setting names one: SBML's follow the
    // version (a kind mixed up is an error before L3V2, a warning in it); connection-units is an error in CellML
    // 2.0 only, so elsewhere the milder level the checker gave.
    if (finding.profile.compare(0, 4, "sbml") == 0)
        return finding.severity;
    return std::max(setting.severity, finding.severity);
}

bool LintSettings::included(const std::string& path) const
{
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string relative = relativePath(path, include.base);
    return std::any_of(include.value.begin(), include.value.end(), [&](const std::string& glob) {
        return glob.find('/') == std::string::npos ? globMatches(glob, name) : globMatches(glob, relative);
    });
}

bool LintSettings::excluded(const std::string& path) const
{
    if (exclude.value.empty())
        return false;
    const std::string relative = relativePath(path, exclude.base);
    if (relative.compare(0, 2, "..") == 0)
        return false; // the globs say nothing of what lies outside their directory
    return std::any_of(exclude.value.begin(), exclude.value.end(),
                       [&](const std::string& glob) { return globMatches(glob, relative); });
}

std::string LintSettings::describe() const
{
    std::ostringstream out;
    out << "configuration file: " << (configFile.empty() ? "none" : configFile) << '\n';
    for (const std::string& file : extended)
        out << "extends: " << file << '\n';
    line(out, std::string("profile = \"") + profileName(profile.value) + "\"", profile.origin);
    line(out, std::string("fail-on = \"") + severityName(failOn.value) + "\"", failOn.origin);
    line(out, "baseline = \"" + baseline.value + "\"", baseline.origin);
    line(out, "include = " + joinList(include.value), include.origin);
    line(out, "exclude = " + joinList(exclude.value), exclude.origin);
    out << "[per-file-ignores]\n";
    for (const PerFileIgnore& ignore : perFileIgnores.value)
        line(out, "\"" + ignore.glob + "\" = " + joinList(ignore.selectors), ignore.origin);
    out << "[rules]\n";
    const std::vector<RuleDoc>& all = allRules();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const RuleSetting& rule = rules[i];
        std::string text = all[i].id;
        text += std::string(text.size() < 28 ? 28 - text.size() : 1, ' ');
        text += rule.enabled ? severityName(rule.severity) : "off";
        std::string origin = rule.enabledOrigin;
        if (rule.enabled && rule.severityOrigin != "default")
            origin = rule.severityOrigin;
        line(out, text, origin);
    }
    return out.str();
}

LintSettings layeredSettings(const std::vector<const ConfigLayer*>& layers, const std::string& workingDirectory)
{
    LintSettings settings;
    settings.rules.resize(allRules().size());
    for (std::size_t i = 0; i < allRules().size(); ++i)
        settings.rules[i].severity = allRules()[i].severity;
    settings.include = {{"*.xml", "*.cellml", "*.mml", "*.xhtml"}, "default", workingDirectory};
    settings.exclude.base = settings.perFileIgnores.base = workingDirectory;
    settings.failOn.value = Severity::Error;
    for (const ConfigLayer* layer : layers)
        apply(settings, *layer);
    return settings;
}

SettingsResolver::SettingsResolver(SettingOverrides overrides, std::string workingDirectory)
    : fOverrides(std::move(overrides)), fWorkingDirectory(std::move(workingDirectory))
{
    auto layer = std::make_shared<ConfigLayer>();
    const std::string& dir = fWorkingDirectory;
    const auto list = [&dir](const std::vector<std::string>& values, const char* option) {
        for (const std::string& selector : values)
            checkSelector(selector, option);
        return Setting<std::vector<std::string>>{values, option, dir};
    };
    if (fOverrides.select)
        layer->select = list(*fOverrides.select, "--select");
    if (!fOverrides.extendSelect.empty())
        layer->extendSelect = list(fOverrides.extendSelect, "--extend-select");
    if (!fOverrides.ignore.empty()) {
        layer->ignore = list(fOverrides.ignore, "--ignore");
        for (const std::string& selector : fOverrides.ignore) {
            if (unignorable(selector))
                refuseIgnore(selector, "--ignore");
        }
    }
    for (const std::string& pair : fOverrides.severities) {
        const std::size_t equals = pair.find('=');
        const std::string rule = pair.substr(0, equals);
        const std::optional<Severity> level =
            equals == std::string::npos ? std::nullopt : parseSeverity(pair.substr(equals + 1));
        if (!level)
            throw UsageError("--severity " + pair + ": wants RULE=LEVEL, the level error, warning or info");
        checkSelector(rule, "--severity");
        layer->severities.emplace_back(rule, Setting<Severity>{*level, "--severity", dir});
    }
    if (fOverrides.include)
        layer->include = Setting<std::vector<std::string>>{*fOverrides.include, "--include", dir};
    if (fOverrides.exclude)
        layer->exclude = Setting<std::vector<std::string>>{*fOverrides.exclude, "--exclude", dir};
    if (fOverrides.profile)
        layer->profile = Setting<Profile>{*fOverrides.profile, "--profile", dir};
    if (fOverrides.failOn)
        layer->failOn = Setting<Severity>{*fOverrides.failOn, "--fail-on", dir};
    if (fOverrides.baseline)
        layer->baseline = Setting<std::string>{absolutePath(*fOverrides.baseline, dir), "--baseline", dir};
    fCommandLine = std::move(layer);
    if (fOverrides.config) {
        fOverrides.config = absolutePath(*fOverrides.config, dir);
        resolve(*fOverrides.config);
    }
}

SettingsResolver::~SettingsResolver() = default;

std::string SettingsResolver::closestConfig(const std::string& directory)
{
    if (const auto known = fClosest.find(directory); known != fClosest.end())
        return known->second;
    const std::string here = directory == "/" ? "/" + std::string(kConfigFileName) : directory + "/" + kConfigFileName;
    std::string found;
    if (exists(here))
        found = here;
    else if (directory != "/")
        found = closestConfig(parentDirectory(directory));
    fClosest.emplace(directory, found);
    return found;
}

std::string SettingsResolver::shown(const std::string& file) const
{
    const std::string relative = relativePath(file, fWorkingDirectory);
    return relative.compare(0, 3, "../") == 0 ? file : relative;
}

std::shared_ptr<const ConfigLayer> SettingsResolver::layer(const std::string& file, const std::string& origin)
{
    if (const auto known = fLayers.find(file); known != fLayers.end())
        return known->second;
    auto read = std::make_shared<const ConfigLayer>(readConfigFile(file, shown(file), origin));
    fLayers.emplace(file, read);
    return read;
}

std::shared_ptr<const LintSettings> SettingsResolver::resolve(const std::string& configFile)
{
    if (const auto known = fByConfig.find(configFile); known != fByConfig.end())
        return known->second;
    std::vector<std::shared_ptr<const ConfigLayer>> chain; // the file first, then what it extends
    std::set<std::string> seen;
    std::string origin = fOverrides.config && configFile == *fOverrides.config ? "--config" : "";
    for (std::string file = configFile; !file.empty();) {
        if (!seen.insert(file).second)
            throw UsageError(shown(file) + ": extend: the files it extends come back to it");
        chain.push_back(layer(file, origin));
        file = chain.back()->extend;
        origin = chain.back()->extendWhere;
    }
    std::vector<const ConfigLayer*> layers;
    std::vector<std::string> extended;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it + 1 != chain.rend())
            extended.push_back(shown((*it)->file));
        layers.push_back(it->get());
    }
    layers.push_back(fCommandLine.get());
    auto settings = std::make_shared<LintSettings>(layeredSettings(layers, fWorkingDirectory));
    settings->configFile = configFile.empty() ? configFile : shown(configFile);
    settings->extended = std::move(extended);
    fByConfig.emplace(configFile, settings);
    return settings;
}

std::shared_ptr<const LintSettings> SettingsResolver::forDirectory(const std::string& directory)
{
    const std::string absolute = absolutePath(directory, fWorkingDirectory);
    if (const auto known = fByDirectory.find(absolute); known != fByDirectory.end())
        return known->second;
    std::string file;
    if (fOverrides.config)
        file = *fOverrides.config;
    else if (!fOverrides.isolated)
        file = closestConfig(absolute);
    std::shared_ptr<const LintSettings> settings = resolve(file);
    fByDirectory.emplace(absolute, settings);
    return settings;
}

std::shared_ptr<const LintSettings> SettingsResolver::forPath(const std::string& path)
{
    if (path == "-")
        return forDirectory(fWorkingDirectory);
    const std::string absolute = absolutePath(path, fWorkingDirectory);
    struct stat info {};
    const bool directory = ::stat(absolute.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return forDirectory(directory ? absolute : parentDirectory(absolute));
}

} // namespace tarnwick::lint
