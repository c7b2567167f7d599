// The corpus of real-world documents beside the project, as the tests that run over it list it.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct CorpusDocument {
    std::string path; // relative to the corpus folder
    int mathElements = 0;
};

// Every document that the folder's INDEX.tsv lists (licence texts and DTDs are no documents); empty
// without an index.
std::vector<CorpusDocument> corpusDocuments(const std::string& corpusDir);

// `text` as a test name (letters and digits only), made unique among `taken`.
std::string uniqueTestName(std::string text, std::set<std::string>& taken);

// A folder of this test process under `root`: `root`/`prefix`-<pid>, made if missing.
std::string processScratchDir(const std::string& root, const std::string& prefix);

} // namespace tarnwick::testing
