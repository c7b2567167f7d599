// The command-line program: parse one XML file and check the equations of its math elements.
#pragma once

#include <cstddef>
#include <iosfwd>

#include <xercesc/dom/DOMDocument.hpp>

void usage();

// Checks every math element of a parsed document in order: each one's header and a failed
// equation go to `out`, a failure's report to `err`. The first `passed` math elements, which the
// stream saw pass, only get their header. Returns the exit status.
int checkDocument(const xercesc::DOMDocument* document, std::ostream& out, std::ostream& err, std::size_t passed = 0);

// The check of the file at `path` once the XML library is initialised: the `Math element N:` lines and a
// failed equation go to `out`, parse problems and a failure's report to `err`. Throws nothing; returns the
// exit status.
int checkFile(const char* path, std::ostream& out, std::ostream& err);

// The whole run; returns the exit status.
int tarnwickMain(int argc, char* argv[]);
