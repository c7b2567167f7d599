// tarnwick: checks the content MathML equations of one XML file.
#include "Driver.hpp"

int main(int argc, char* argv[]) { return tarnwickMain(argc, argv); }
