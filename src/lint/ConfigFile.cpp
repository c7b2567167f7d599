// tarnwick-lint.toml read with toml++, the only place that includes it: it is heavy to compile.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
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
            fail(where, "wants \"auto\", \"core\", \"cellml\" or \"sbml\"");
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

// The character whose UTF-8 form starts at `at`, and its length; false for a malformed one.
bool decodeUtf8(const std::string& text, std::size_t at, char32_t& code, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8 || at + length > text.size())
        return false;
    code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if ((byte & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (byte & 0x3F);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    return code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// toml++ 3.3 reaches an unreachable point (undefined behaviour) when it asks whether some characters outside
// ASCII are white space, which it does wherever it meets one outside a string or comment, and first on a line
// after a line-ending backslash in a multi-line string. TOML allows such characters in strings and comments
// alone, where '~' may stand as well: the text with each of their bytes masked so is parsed first, and only
// a text that passes is parsed as written, with that one character in a string written as its escape.
std::string masked(const std::string& text, std::size_t start)
{
    std::string out = text;
    for (std::size_t i = start; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) >= 0x80)
            out[i] = '~';
    }
    return out;
}

// A text that the masked parse has passed, with the characters after line-ending backslashes as escapes.
std::string escaped(const std::string& text, std::size_t start)
{
    enum class In { Value, Comment, Basic, Literal, MultiBasic, MultiLiteral };
    In in = In::Value;
    std::string out(text, 0, start);
    out.reserve(text.size());
    const auto at = [&text](std::size_t i, const char* what) { return text.compare(i, std::strlen(what), what) == 0; };
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        out += c;
        switch (in) {
        case In::Value:
            if (c == '#')
                in = In::Comment;
            else if (c == '"' || c == '\'') {
                const bool multi = at(i, c == '"' ? "\"\"\"" : "'''");
                in = c == '"' ? (multi ? In::MultiBasic : In::Basic) : (multi ? In::MultiLiteral : In::Literal);
                if (multi) {
                    out.append(2, c);
                    i += 2;
                }
            }
            break;
        case In::Comment:
            in = c == '\n' ? In::Value : in;
            break;
        case In::Basic:
        case In::Literal:
            if (c == '\\' && in == In::Basic && i + 1 < text.size())
                out += text[++i];
            else if (c == (in == In::Basic ? '"' : '\''))
                in = In::Value;
            break;
        case In::MultiBasic:
        case In::MultiLiteral: {
            const char quote = in == In::MultiBasic ? '"' : '\'';
            if (c == quote && at(i, in == In::MultiBasic ? "\"\"\"" : "'''")) {
                // Up to two more quotes belong to the string.
                while (i + 1 < text.size() && text[i + 1] == quote)
                    out += text[++i];
                in = In::Value;
            } else if (c == '\\' && in == In::MultiBasic) {
                std::size_t next = text.find_first_not_of(" \t\r", i + 1);
                if (next == std::string::npos || text[next] != '\n') {
                    if (i + 1 < text.size())
                        out += text[++i]; // an escape: its character is no delimiter
                    break;
                }
                next = text.find_first_not_of(" \t\r\n", next);
                char32_t code = 0;
                std::size_t length = 0;
                if (next == std::string::npos || !decodeUtf8(text, next, code, length))
                    break; // ASCII, or no character the library would take
                // The line-ending backslash and the white space it trims, then the character as its escape.
                out.append(text, i + 1, next - i - 1);
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(code));
                out += escape;
                i = next + length - 1;
            }
            break;
        }
        }
    }
    return out;
}

} // namespace

ConfigLayer readConfigFile(const std::string& file, const std::string& display, const std::string& origin)
{
    const std::string content =
        readSettingsFile(file, kConfigFileLimit, namedBy(origin, display), "configuration file");
    return readConfigText(content, file, display);
}

ConfigLayer readConfigText(const std::string& text, const std::string& file, const std::string& display)
{
    NestingCheck(text, display).run();
    // A byte order mark, which the library takes off.
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const auto refuse = [&](const toml::parse_error& e, bool ascii) {
        const toml::source_position place = e.source().begin;
        std::string why(e.description());
        if (ascii) {
            // The masked text is ASCII: its columns count the bytes of the line.
            std::size_t offset = 0;
            for (toml::source_index line = 1; line < place.line && offset < text.size(); ++line) {
                const std::size_t end = text.find('\n', offset);
                offset = end == std::string::npos ? text.size() : end + 1;
            }
            offset += place.column > 0 ? place.column - 1 : 0;
            if (offset < text.size() && static_cast<unsigned char>(text[offset]) >= 0x80)
                why = "a character outside ASCII outside a string or comment";
        }
        throw UsageError(display + ":" + std::to_string(place.line) + ": " + why);
    };
    try {
        (void)toml::parse(masked(text, start), file);
    } catch (const toml::parse_error& e) {
        refuse(e, true);
    }
    toml::table table;
    try {
        table = toml::parse(escaped(text, start), file);
    } catch (const toml::parse_error& e) {
        refuse(e, false);
    }
    return Reader(file, display).read(table);
}

} // namespace tarnwick::lint
