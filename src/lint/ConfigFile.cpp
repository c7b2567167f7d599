// tarnwick-lint.toml read with toml++, the only place that includes it: it is heavy to compile.
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "ConfigLayer.hpp"
#include "Paths.hpp"

namespace tarnwick::lint {

namespace {

class Reader {
public:
    Reader(std::string file, std::string display)
        : fFile(std::move(file)), fDisplay(std::move(display)), fDir(parentDirectory(fFile))
    {}

    ConfigLayer read(const toml::table& table)
    {
        ConfigLayer layer;
        layer.file = fFile;
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            const std::string where = at(key, name);
            if (name == "extend")
                layer.extend = absolutePath(text(node, where), fDir);
            else if (name == "select")
                layer.select = selectors(node, where);
            else if (name == "extend-select")
                layer.extendSelect = selectors(node, where);
            else if (name == "ignore")
                layer.ignore = ignored(node, where);
            else if (name == "include")
                layer.include = globs(node, where);
            else if (name == "exclude")
                layer.exclude = globs(node, where);
            else if (name == "severity")
                layer.severities = severities(node, where);
            else if (name == "per-file-ignores")
                layer.perFileIgnores = perFileIgnores(node, where);
            else if (name == "profile")
                layer.profile = profile(node, where);
            else if (name == "fail-on")
                layer.failOn = failOn(node, where);
            else if (name == "baseline")
                layer.baseline = Setting<std::string>{absolutePath(text(node, where), fDir), where, fDir};
            else
                fail(where, "unknown key \"" + name +
                                "\" (known: extend, select, extend-select, ignore, include, exclude, severity, "
                                "per-file-ignores, profile, fail-on, baseline)");
        }
        return layer;
    }

private:
    template <typename Key>
    std::string at(const Key& key, const std::string& name) const
    {
        return fDisplay + ":" + std::to_string(key.source().begin.line) + ": " + name;
    }

    [[noreturn]] static void fail(const std::string& where, const std::string& what)
    {
        throw UsageError(where + ": " + what);
    }

    static std::string text(const toml::node& node, const std::string& where)
    {
        const std::optional<std::string> value = node.value<std::string>();
        if (!value)
            fail(where, "wants a string");
        return *value;
    }

    static std::vector<std::string> texts(const toml::node& node, const std::string& where)
    {
        const toml::array* array = node.as_array();
        if (array == nullptr)
            fail(where, "wants a list of strings");
        std::vector<std::string> values;
        for (const toml::node& item : *array)
            values.push_back(text(item, where));
        return values;
    }

    Setting<std::vector<std::string>> selectors(const toml::node& node, const std::string& where) const
    {
        std::vector<std::string> values = texts(node, where);
        for (const std::string& selector : values)
            checkSelector(selector, where);
        return {std::move(values), where, fDir};
    }

    Setting<std::vector<std::string>> ignored(const toml::node& node, const std::string& where) const
    {
        Setting<std::vector<std::string>> setting = selectors(node, where);
        for (const std::string& selector : setting.value) {
            if (unignorable(selector))
                refuseIgnore(selector, where);
        }
        return setting;
    }

    Setting<std::vector<std::string>> globs(const toml::node& node, const std::string& where) const
    {
        return {texts(node, where), where, fDir};
    }

    std::vector<std::pair<std::string, Setting<Severity>>> severities(const toml::node& node,
                                                                      const std::string& where) const
    {
        const toml::table* table = node.as_table();
        if (table == nullptr)
            fail(where, "wants a table of rule = \"error\", \"warning\" or \"info\"");
        std::vector<std::pair<std::string, Setting<Severity>>> values;
        for (auto&& [key, value] : *table) {
            const std::string rule(key.str());
            const std::string keyWhere = at(key, "severity." + rule);
            checkSelector(rule, keyWhere);
            const std::optional<Severity> level = parseSeverity(text(value, keyWhere));
            if (!level)
                fail(keyWhere, "wants \"error\", \"warning\" or \"info\"");
            values.emplace_back(rule, Setting<Severity>{*level, keyWhere, fDir});
        }
        return values;
    }

    Setting<std::vector<PerFileIgnore>> perFileIgnores(const toml::node& node, const std::string& where) const
    {
        const toml::table* table = node.as_table();
        if (table == nullptr)
            fail(where, "wants a table of glob = [rules]");
        std::vector<PerFileIgnore> values;
        for (auto&& [key, value] : *table) {
            const std::string glob(key.str());
            const std::string keyWhere = at(key, "per-file-ignores.\"" + glob + "\"");
            values.push_back({glob, ignored(value, keyWhere).value, keyWhere});
        }
        return {std::move(values), where, fDir};
    }

    Setting<Profile> profile(const toml::node& node, const std::string& where) const
    {
        const std::optional<Profile> value = parseProfile(text(node, where));
        if (!value)
            fail(where, "wants \"auto\", \"core\" or \"cellml\"");
        return {*value, where, fDir};
    }

    Setting<Severity> failOn(const toml::node& node, const std::string& where) const
    {
        const std::optional<Severity> level = parseSeverity(text(node, where));
        if (!level)
            fail(where, "wants \"error\", \"warning\" or \"info\"");
        return {*level, where, fDir};
    }

    std::string fFile, fDisplay, fDir;
};

} // namespace

ConfigLayer readConfigFile(const std::string& file, const std::string& display)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw UsageError(display + ": cannot read the configuration file");
    std::ostringstream content;
    content << in.rdbuf();
    toml::table table;
    try {
        table = toml::parse(content.str(), file);
    } catch (const toml::parse_error& e) {
        throw UsageError(display + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
    }
    return Reader(file, display).read(table);
}

} // namespace tarnwick::lint
