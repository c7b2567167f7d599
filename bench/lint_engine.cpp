// The lint engine alone over the files of its command line, on N threads: what the lint command
// costs without its output formats. Prints the number of findings per rule.
//
//   tarnwick_lint_engine [-j N] FILE...
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xercesc/util/PlatformUtils.hpp>

#include "FileChecker.hpp"

int main(int argc, char* argv[])
{
    unsigned jobs = 1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
        jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [-j N] FILE...\n", argv[0]);
        return 2;
    }
    xercesc::XMLPlatformUtils::Initialize();
    std::map<std::string, std::size_t> perRule;
    {
        std::atomic<int> next{first};
        std::mutex lock;
        const auto work = [&] {
            tarnwick::lint::FileChecker checker;
            std::map<std::string, std::size_t> mine;
            for (int i = next++; i < argc; i = next++) {
                for (const auto& finding : checker.check(argv[i], argv[i]))
                    ++mine[finding.rule];
            }
            const std::lock_guard<std::mutex> guard(lock);
            for (const auto& [rule, count] : mine)
                perRule[rule] += count;
        };
        std::vector<std::thread> threads;
        for (unsigned t = 1; t < jobs; ++t)
            threads.emplace_back(work);
        work();
        for (std::thread& thread : threads)
            thread.join();
    }
    xercesc::XMLPlatformUtils::Terminate();
    std::size_t total = 0;
    for (const auto& [rule, count] : perRule) {
        std::printf("%s %zu\n", rule.c_str(), count);
        total += count;
    }
    return total > 0 ? 1 : 0;
}
