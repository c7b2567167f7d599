// The command-line program: parse one XML file and check the equations of its math elements.
#pragma once

// The namespace name of MathML elements.
extern const char MathMLNameSpace[];

void usage();

// The whole run; returns the exit status.
int tarnwickMain(int argc, char* argv[]);
