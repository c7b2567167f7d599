// Paths by text alone, so that a configuration's globs and a baseline's entries mean the same on any machine.
#include "Paths.hpp"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarnwick::lint {

namespace {

std::string joined(const std::vector<std::string>& parts, std::size_t from, std::size_t to)
{
    std::string path;
    for (std::size_t i = from; i < to; ++i)
        path += "/" + parts[i];
    return path;
}

} // namespace

std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    return parts;
}

std::string absolutePath(const std::string& path, const std::string& base)
{
    const std::vector<std::string> parts = pathComponents(!path.empty() && path[0] == '/' ? path : base + "/" + path);
    const std::string text = joined(parts, 0, parts.size());
    return text.empty() ? "/" : text;
}

std::string relativePath(const std::string& path, const std::string& base)
{
    const std::vector<std::string> file = pathComponents(path);
    const std::vector<std::string> dir = pathComponents(base);
    std::size_t common = 0;
    while (common < file.size() && common < dir.size() && file[common] == dir[common])
        ++common;
    std::string text;
    for (std::size_t i = common; i < dir.size(); ++i)
        text += text.empty() ? ".." : "/..";
    for (std::size_t i = common; i < file.size(); ++i)
        text += (text.empty() ? "" : "/") + file[i];
    return text.empty() ? "." : text;
}

std::string parentDirectory(const std::string& path)
{
    const std::vector<std::string> parts = pathComponents(path);
    const std::string text = joined(parts, 0, parts.empty() ? 0 : parts.size() - 1);
    return text.empty() ? "/" : text;
}

std::string currentDirectory()
{
    std::string buffer(4096, '\0');
    while (::getcwd(&buffer[0], buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

bool globMatches(const std::string& glob, const std::string& relative)
{
    if (glob.find('/') != std::string::npos) {
        const std::string pattern = glob.size() > 2 && glob.compare(0, 2, "./") == 0 ? glob.substr(2) : glob;
        return ::fnmatch(pattern.c_str(), relative.c_str(), 0) == 0;
    }
    const std::vector<std::string> parts = pathComponents(relative);
    return std::any_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return ::fnmatch(glob.c_str(), part.c_str(), 0) == 0; });
}

} // namespace tarnwick::lint
