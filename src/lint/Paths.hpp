// Paths as text: absolute and relative forms without touching the file system, and the globs of the settings.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::lint {

// The components of an absolute path with "." dropped and ".." applied, as text alone says (no links resolved).
std::vector<std::string> pathComponents(const std::string& path);

// `path` made absolute against `base` (itself absolute) and normalised as pathComponents does; "/" at least.
std::string absolutePath(const std::string& path, const std::string& base);

// The absolute `path` relative to the absolute directory `base`, with ".." where it lies outside; "." for base.
std::string relativePath(const std::string& path, const std::string& base);

// The directory that the absolute `path` lies in; "/" for the root.
std::string parentDirectory(const std::string& path);

// The process's working directory; "/" when it cannot be told.
std::string currentDirectory();

// Whether a settings glob matches a path relative to the settings' directory: a glob without '/' matches any
// component of it (a file's or a directory's name), one with '/' the whole relative path, '*' crossing '/'.
bool globMatches(const std::string& glob, const std::string& relative);

} // namespace tarnwick::lint
