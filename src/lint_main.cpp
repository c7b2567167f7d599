// tarnwick-lint: checks the content MathML equations of many XML files and reports every finding.
#include "LintMain.hpp"

int main(int argc, char* argv[]) { return tarnwick::lint::lintMain(argc, argv); }
