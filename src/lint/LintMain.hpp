// The whole run of tarnwick-lint: arguments, file search, parallel checks, output, exit status.
#pragma once

namespace tarnwick::lint {

// Returns the exit status: 0 no finding, 1 findings, 2 a usage error or output that could not be written.
int lintMain(int argc, char* argv[]);

} // namespace tarnwick::lint
