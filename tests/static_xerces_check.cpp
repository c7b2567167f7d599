// The XML library as tarnwick-lint links it, from its static archive, with the character classes of
// its regular expressions built on first use: expressions over them still match as they should, on
// several threads at once, and the library still starts and stops twice in one process.
#include <cstdio>
#include <thread>
#include <vector>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/regx/RegularExpression.hpp>

namespace {

struct Case {
    const char16_t* pattern;
    const char16_t* matching;
    const char16_t* other;
};

// Classes of every kind: Unicode categories and blocks, XML name characters, escapes, ranges.
const Case kCases[] = {
    {u"\\p{Lu}\\p{Ll}+", u"\u00c9t\u00e9", u"\u00e9t\u00e9"},
    {u"\\p{IsGreek}+", u"\u03b1\u03b2", u"ab"},
    {u"\\i\\c*", u"_a-b.c", u"-ab"},
    {u"\\d+\\s\\w+", u"42 x", u"x 42"},
    {u"[a-z-[aeiou]]+", u"xyz", u"xaz"},
    {u"[^\\p{N}]+", u"abc", u"a1c"},
};

int check()
{
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&failures, t] {
            for (const Case& c : kCases) {
                const xercesc::RegularExpression expression(c.pattern, u"X");
                if (!expression.matches(c.matching) || expression.matches(c.other))
                    ++failures[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    int total = 0;
    for (const int count : failures)
        total += count;
    return total;
}

} // namespace

int main()
{
    int failures = 0;
    for (int round = 0; round < 2; ++round) {
        xercesc::XMLPlatformUtils::Initialize();
        failures += check();
        xercesc::XMLPlatformUtils::Terminate();
    }
    if (failures != 0)
        std::printf("%d regular expressions did not match as they should\n", failures);
    return failures == 0 ? 0 : 1;
}
