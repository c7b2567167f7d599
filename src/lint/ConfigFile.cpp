// tarnwick-lint.toml read with toml++, the only place that includes it: it is heavy to compile.
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "ConfigLayer.hpp"
#include "Paths.hpp"
#include "SettingsFile.hpp"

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
            if (name == "extend") {
                layer.extend = absolutePath(text(node, where), fDir);
                layer.extendWhere = where;
            } else if (name == "select")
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

// The nesting of a TOML text, measured before the TOML library parses it: the library builds the tables of a dotted
// key, or of a table header, by recursion, and a key thousands of parts deep overflows the stack. What counts along
// the way to each value: the parts of its table header (one more for an array of tables), the parts of every key,
// and every array and inline table it lies in. Quoted key parts hold dots that are no parts. A text the library
// refuses may be measured loosely, never as shallower than the key parts it holds.
class NestingCheck {
public:
    NestingCheck(std::string_view text, const std::string& display) : fText(text), fDisplay(display) {}

    void run()
    {
        std::size_t header = 0;
        while (fAt < fText.size()) {
            const std::size_t before = fAt;
            if (!fOpen.empty()) {
                inContainer();
            } else {
                skipBlanks();
                const char c = peek();
                if (c == '#')
                    skipComment();
                else if (c == '\n' || c == '\r')
                    next();
                else if (c == '[') {
                    next();
                    const bool arrayOfTables = peek() == '[';
                    if (arrayOfTables)
                        next();
                    header = key(arrayOfTables ? 1 : 0, "]");
                    skipComment(); // the closing brackets and what follows them on the line
                } else {
                    const std::size_t depth = key(header, "=");
                    if (peek() == '=')
                        next();
                    value(depth);
                }
            }
            if (fAt == before)
                next(); // whatever it is, the library will say; the walk goes on
        }
    }

private:
    struct Open {
        char close;        // ']' for an array, '}' for an inline table
        std::size_t depth; // of what lies inside
    };

    char peek() const { return fAt < fText.size() ? fText[fAt] : '\0'; }

    void next()
    {
        if (fAt < fText.size() && fText[fAt++] == '\n')
            ++fLine;
    }

    void deeper(std::size_t depth) const
    {
        if (depth > kConfigNestingLimit)
            throw UsageError(fDisplay + ":" + std::to_string(fLine) + ": nested too deeply (more than " +
                             std::to_string(kConfigNestingLimit) + " levels of tables, arrays and key parts)");
    }

    void skipBlanks()
    {
        while (peek() == ' ' || peek() == '\t')
            next();
    }

    void skipComment()
    {
        while (fAt < fText.size() && peek() != '\n')
            next();
    }

    // A quoted string at fAt: basic or literal, on one line or on several.
    void skipString()
    {
        const char quote = peek();
        const bool multiline = fText.compare(fAt, 3, std::string(3, quote)) == 0;
        const std::size_t delimiters = multiline ? 3 : 1;
        fAt += delimiters;
        while (fAt < fText.size()) {
            const char c = peek();
            if (c == '\\' && quote == '"') {
                next();
                next();
            } else if (c == quote && fText.compare(fAt, delimiters, std::string(delimiters, quote)) == 0) {
                fAt += delimiters;
                for (int extra = 0; multiline && extra < 2 && peek() == quote; ++extra)
                    next(); // up to two quotes of the content right before the closing ones
                return;
            } else if (c == '\n' && !multiline) {
                return; // unterminated: the library says so
            } else {
                next();
            }
        }
    }

    // A key, from fAt up to one of `ends` or the end of the line: the depth of what it names below `base`.
    std::size_t key(std::size_t base, std::string_view ends)
    {
        std::size_t depth = base + 1;
        deeper(depth);
        while (fAt < fText.size()) {
            const char c = peek();
            if (ends.find(c) != std::string_view::npos || c == '\n' || c == '#')
                break;
            if (c == '"' || c == '\'') {
                skipString();
                continue;
            }
            if (c == '.')
                deeper(++depth);
            next();
        }
        return depth;
    }

    // A value at `depth`: an array or inline table is opened, to be walked by inContainer().
    void value(std::size_t depth)
    {
        skipBlanks();
        const char c = peek();
        if (c == '"' || c == '\'') {
            skipString();
        } else if (c == '[' || c == '{') {
            next();
            const std::size_t inside = c == '[' ? depth + 1 : depth;
            deeper(inside);
            fOpen.push_back({c == '[' ? ']' : '}', inside});
        } else {
            while (fAt < fText.size() && std::string_view(",]}# \t\r\n").find(peek()) == std::string_view::npos)
                next();
        }
    }

    void inContainer()
    {
        const Open open = fOpen.back();
        while (std::string_view(" \t\r\n").find(peek()) != std::string_view::npos && fAt < fText.size())
            next();
        const char c = peek();
        if (c == open.close) {
            next();
            fOpen.pop_back();
        } else if (c == ',') {
            next();
        } else if (c == '#') {
            skipComment();
        } else if (open.close == ']') {
            value(open.depth);
        } else {
            const std::size_t depth = key(open.depth, "=},");
            if (peek() == '=')
                next();
            value(depth);
        }
    }

    std::string_view fText;
    const std::string& fDisplay;
    std::size_t fAt = 0, fLine = 1;
    std::vector<Open> fOpen;
};

} // namespace

ConfigLayer readConfigFile(const std::string& file, const std::string& display, const std::string& origin)
{
    const std::string content =
        readSettingsFile(file, kConfigFileLimit, namedBy(origin, display), "configuration file");
    NestingCheck(content, display).run();
    toml::table table;
    try {
        table = toml::parse(content, file);
    } catch (const toml::parse_error& e) {
        throw UsageError(display + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
    }
    return Reader(file, display).read(table);
}

} // namespace tarnwick::lint
