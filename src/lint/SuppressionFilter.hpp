// Applies a document's inline suppressions to its findings under the settings that hold for it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Finding.hpp"
#include "Suppressions.hpp"

namespace tarnwick::lint {

struct LintSettings;

// Marks the findings that the suppressions hide and adds the findings about the suppressions themselves
// (suppression-unused, suppression-invalid), as `settings` report them. `findings` are one document's, already
// under its settings; `display` names the document. Returns the steps taken through the suppressions' indexes,
// for tests: about one per selector and a few per finding, whatever the counts of both.
std::size_t applySuppressions(const std::vector<Suppression>& suppressions, const LintSettings& settings,
                              const std::string& absoluteFile, const std::string& display,
                              std::vector<Finding>& findings);

} // namespace tarnwick::lint
