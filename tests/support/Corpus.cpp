#include "Corpus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace tarnwick::testing {

std::vector<CorpusDocument> corpusDocuments(const std::string& corpusDir)
{
    std::ifstream index(corpusDir + "/INDEX.tsv");
    std::vector<CorpusDocument> documents;
    std::string line;
    std::getline(index, line); // column names
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        std::string path, bytes, math, equations, note;
        std::getline(fields, path, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, math, '\t');
        std::getline(fields, equations, '\t');
        std::getline(fields, note, '\t');
        if (path.empty() || note == "licence-text" || note == "support-dtd")
            continue;
        documents.push_back({path, std::stoi(math)});
    }
    return documents;
}

std::string uniqueTestName(std::string text, std::set<std::string>& taken)
{
    for (char& ch : text) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    while (!taken.insert(text).second)
        text += "_";
    return text;
}

std::string processScratchDir(const std::string& root, const std::string& prefix)
{
    std::string dir = root + "/" + prefix + "-" + std::to_string(::getpid());
    ::mkdir(root.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

} // namespace tarnwick::testing
