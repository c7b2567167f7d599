// tarnwick-lint server: a language server over standard input and output that checks each open document as it
// is edited, with the command line's engine and settings.
#pragma once

namespace tarnwick::server {

// `argv` starts with "server". Returns the exit status: 0 after shutdown and exit, 1 for an exit without a
// shutdown before it or input that cannot be followed, 2 for a usage error.
int serverMain(int argc, char* argv[]);

} // namespace tarnwick::server
