// tarnwick-lint: checks the content MathML equations of many XML files and reports every finding; as
// "tarnwick-lint server", a language server for editors.
#include <cstring>

#include "LintMain.hpp"
#include "Server.hpp"

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "server") == 0)
        return tarnwick::server::serverMain(argc - 1, argv + 1);
    return tarnwick::lint::lintMain(argc, argv);
}
