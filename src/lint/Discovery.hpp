// Turns the paths of the command line into the ordered list of files to check.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::lint {

struct Target {
    std::string path;    // what to open; "-" for standard input
    std::string display; // what findings call it: the path as given or as found below a directory; "<stdin>"
    // Set for a directory that cannot be listed: its io-error finding stands for it and nothing is checked. A
    // file that cannot be read is left to the checker, which reports it the same way.
    std::vector<Finding> findings;
    bool checkable = true;
};

// Every path in the order given; a directory becomes the files below it whose name matches one of `includes`
// (fnmatch), depth first with the entries of each directory sorted byte by byte. Symbolic links to directories
// met inside a directory are not followed, so a link cycle cannot make the search endless; a link to a file is
// checked like the file. A path named on the command line that is no directory (a file, "-", a missing path) is
// checked whatever its name.
std::vector<Target> discoverTargets(const std::vector<std::string>& paths, const std::vector<std::string>& includes);

// What a directory search takes: each is asked with the directory searched and the path of an entry in it.
struct WalkFilter {
    std::function<bool(const std::string& dir, const std::string& path)> included; // a file
    std::function<bool(const std::string& dir, const std::string& path)> excluded; // a file or a directory
};

// The same with the filter's say instead of name globs; a path named on the command line is taken all the same.
std::vector<Target> discoverTargets(const std::vector<std::string>& paths, const WalkFilter& filter);

} // namespace tarnwick::lint
