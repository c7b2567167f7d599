// Golden end-to-end tests: the built binary on fixture files, compared byte for byte.
//
// Each line of a cases file reads `name | status | arguments`. The arguments may use @DIR@ for the
// folder of the cases file. Expected output stands beside it in name.stdout and name.stderr (absent
// means empty); name.stderr.re instead holds a regular expression for the whole of standard error,
// for texts that are the XML library's own. @DIR@ in expected text stands for the same folder.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "RunProgram.hpp"

using tarnwick::testing::readFile;
using tarnwick::testing::runProgram;

namespace {

struct Case {
    std::string dir;
    std::string name;
    int status = 0;
    std::vector<std::string> args;
};

std::string trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string regexEscape(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<Case> loadCases()
{
    std::vector<Case> cases;
    std::istringstream files(TARNWICK_E2E_CASES);
    for (std::string file; std::getline(files, file, ',');) {
        std::ifstream in(file);
        const std::string dir = file.substr(0, file.rfind('/'));
        for (std::string line; std::getline(in, line);) {
            if (trim(line).empty() || trim(line)[0] == '#')
                continue;
            std::istringstream fields(line);
            std::string name, status, args;
            std::getline(fields, name, '|');
            std::getline(fields, status, '|');
            std::getline(fields, args);
            Case c{dir, trim(name), std::stoi(trim(status)), {}};
            std::istringstream words(trim(args));
            for (std::string word; words >> word;)
                c.args.push_back(replaceAll(word, "@DIR@", dir));
            cases.push_back(c);
        }
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.dir << "/" << c.name; }

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, MatchesGoldenOutput)
{
    const Case& c = GetParam();
    // A document at the entity limit is parsed to it twice; the sanitizer build takes minutes.
    const auto result = runProgram(TARNWICK_BINARY, c.args, TARNWICK_SCRATCH_DIR, 540);
    ASSERT_FALSE(result.timedOut) << "timed out";
    ASSERT_EQ(result.signal, 0) << "ended by signal " << result.signal << "\nstderr:\n" << result.err;
    EXPECT_EQ(result.status, c.status) << "stderr:\n" << result.err;

    const std::string base = c.dir + "/" + c.name;
    EXPECT_EQ(result.out, replaceAll(readFile(base + ".stdout"), "@DIR@", c.dir));
    if (exists(base + ".stderr.re")) {
        std::string pattern = readFile(base + ".stderr.re");
        pattern = replaceAll(pattern, "@DIR@", regexEscape(c.dir));
        EXPECT_TRUE(std::regex_match(result.err, std::regex(pattern))) << "stderr was:\n" << result.err;
    } else {
        EXPECT_EQ(result.err, replaceAll(readFile(base + ".stderr"), "@DIR@", c.dir));
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.dir.substr(info.param.dir.rfind('/') + 1) + "_" + info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd, ::testing::ValuesIn(loadCases()), caseName);

} // namespace
