// End-to-end tests of tarnwick-lint: golden outputs, the same output for any number of threads, directory
// search through link cycles, SARIF validation with the SARIF Multitool, and the terminal behaviour (colour,
// progress line) on a pseudo-terminal.
//
// Each line of e2e/lint/cases.txt reads `name | status | arguments`. The program runs in that folder, so paths
// are relative and golden files hold on any machine. An argument `<FILE` makes FILE standard input (else
// /dev/null), `>FILE` sends standard output to FILE instead of capturing it. Expected output stands in
// name.stdout and name.stderr (absent means empty), where @VERSION@ stands for the program's version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill() is POSIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunProgram.hpp"

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere in C++

using tarnwick::testing::readFile;

namespace {

const std::string kCasesDir = TARNWICK_LINT_CASES_DIR;
const std::string kScratch = TARNWICK_SCRATCH_DIR;

struct Outcome {
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

struct Invocation {
    std::vector<std::string> args;
    std::string directory = kCasesDir;
    std::string input = "/dev/null";      // empty: standard input closed
    std::string output;                   // empty: captured
    std::vector<std::string> environment; // added to the parent's, less NO_COLOR and TERM
    int timeoutSeconds = 120;             // then killed, and the test fails
};

// The parent's environment (sanitizer options pass through) without what changes the program's output.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("NO_COLOR=", 0) != 0 && text.rfind("TERM=", 0) != 0)
            env.push_back(text);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

int waitFor(pid_t pid, Outcome& run, int timeoutSeconds = 120)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return 0;
}

Outcome runProgram(const std::string& program, const Invocation& call)
{
    ::mkdir(kScratch.c_str(), 0755);
    const std::string tag = kScratch + "/lint-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
    const std::string outPath = call.output.empty() ? tag + ".out" : call.output;
    const std::string errPath = tag + ".err";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), call.args.begin(), call.args.end());
    std::vector<std::string> env = childEnvironment(call.environment);
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Relative paths of the case (its standard input) are relative to the folder it runs in.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || out < 0 || ::chdir(call.directory.c_str()) != 0)
            ::_exit(127);
        if (call.input.empty()) {
            ::close(0);
        } else {
            const int in = ::open(call.input.c_str(), O_RDONLY);
            if (in < 0)
                ::_exit(127);
            ::dup2(in, 0);
        }
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(program.c_str(), argp.data(), envp.data());
        ::_exit(127);
    }
    Outcome run;
    EXPECT_GT(pid, 0) << "fork failed";
    EXPECT_EQ(waitFor(pid, run, call.timeoutSeconds), 0) << "timed out";
    if (call.output.empty()) {
        run.out = readFile(outPath);
        ::unlink(outPath.c_str());
    }
    run.err = readFile(errPath);
    ::unlink(errPath.c_str());
    return run;
}

Outcome lint(const Invocation& call) { return runProgram(TARNWICK_LINT_BINARY, call); }

Outcome lint(const std::vector<std::string>& args)
{
    Invocation call;
    call.args = args;
    return lint(call);
}

std::string trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// -- golden cases --

struct Case {
    std::string name;
    int status = 0;
    Invocation call;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> loadCases()
{
    std::vector<Case> cases;
    std::ifstream in(kCasesDir + "/cases.txt");
    for (std::string line; std::getline(in, line);) {
        if (trim(line).empty() || trim(line)[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, status, args;
        std::getline(fields, name, '|');
        std::getline(fields, status, '|');
        std::getline(fields, args);
        Case c{trim(name), std::stoi(trim(status)), {}};
        std::istringstream words(trim(args));
        for (std::string word; words >> word;) {
            if (word[0] == '<')
                c.call.input = word.substr(1);
            else if (word[0] == '>')
                c.call.output = word.substr(1);
            else
                c.call.args.push_back(word);
        }
        cases.push_back(c);
    }
    return cases;
}

class LintGolden : public ::testing::TestWithParam<Case> {};

TEST_P(LintGolden, MatchesGoldenOutput)
{
    const Case& c = GetParam();
    const Outcome run = lint(c.call);
    ASSERT_EQ(run.signal, 0) << "ended by signal " << run.signal << "\nstderr:\n" << run.err;
    EXPECT_EQ(run.status, c.status) << "stderr:\n" << run.err;
    const std::string base = kCasesDir + "/" + c.name;
    EXPECT_EQ(run.out, replaceAll(readFile(base + ".stdout"), "@VERSION@", TARNWICK_VERSION));
    EXPECT_EQ(run.err, replaceAll(readFile(base + ".stderr"), "@VERSION@", TARNWICK_VERSION));
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LintGolden, ::testing::ValuesIn(loadCases()), caseName);

// -- properties of whole runs --

// Every fixture at once, files and directories mixed, with findings of every kind.
const std::vector<std::string> kEverything{"repo", "two-faults.xml", "missing.xml", "syntax-error.xml", "repo/b"};

// A folder of 60 models of uneven size (the larger ones take longer, so later files often finish first),
// every third with a broken equation; removed with the object.
class ManyModels {
public:
    ManyModels() : fDir(kScratch + "/lint-many-" + std::to_string(::getpid()))
    {
        ::mkdir(kScratch.c_str(), 0755);
        ::mkdir(fDir.c_str(), 0755);
        for (int i = 0; i < 60; ++i) {
            std::ofstream model(fDir + "/m" + std::to_string(100 + i) + ".xml");
            model << "<model xmlns=\"http://www.cellml.org/cellml/1.0#\">\n<math "
                     "xmlns=\"http://www.w3.org/1998/Math/MathML\">\n";
            for (int e = 0; e < (i * 37) % 400 + 1; ++e)
                model << "<apply><eq/><ci>x" << e << "</ci><apply><plus/><ci>y</ci><cn>" << e
                      << "</cn></apply></apply>\n";
            if (i % 3 == 0)
                model << "<apply><eq/><ci>z</ci><apply><divide/><ci>y</ci></apply></apply>\n";
            model << "</math>\n</model>\n";
        }
    }
    ~ManyModels() { std::system(("rm -rf '" + fDir + "'").c_str()); }
    ManyModels(const ManyModels&) = delete;
    ManyModels& operator=(const ManyModels&) = delete;
    const std::string& dir() const { return fDir; }

private:
    std::string fDir;
};

TEST(LintRuns, SameOutputForAnyNumberOfThreads)
{
    const ManyModels many;
    for (const char* format : {"text", "json", "sarif"}) {
        std::vector<std::string> args{"--format", format, "-j", "1", many.dir()};
        args.insert(args.end(), kEverything.begin(), kEverything.end());
        const Outcome one = lint(args);
        ASSERT_EQ(one.status, 1) << one.err;
        for (const char* jobs : {"2", "4", "16"}) {
            args[3] = jobs;
            const Outcome many = lint(args);
            EXPECT_EQ(many.status, 1) << format << " -j " << jobs;
            EXPECT_EQ(many.out, one.out) << format << " -j " << jobs;
            EXPECT_EQ(many.err, "") << format << " -j " << jobs;
        }
    }
}

// -j beyond what the system can start: each thread here wants a 1 GB stack in a 4 GB address space, so only a few
// start. The run goes on with them and says so; the output is that of one thread.
TEST(LintRuns, AThreadThatCannotStartLosesNoFile)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's runtime does not start within a limited address space";
#endif
    const ManyModels many;
    const Outcome one = lint({"--format", "json", "-j", "1", many.dir()});
    ASSERT_EQ(one.status, 1) << one.err;
    Invocation call;
    call.args = {"-c",
                 "ulimit -v 4000000 && ulimit -s 1000000 && exec \"$0\" \"$@\"",
                 TARNWICK_LINT_BINARY,
                 "--format",
                 "json",
                 "-j",
                 "2000",
                 many.dir()};
    const Outcome limited = runProgram("/bin/sh", call);
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_EQ(limited.out, one.out);
    EXPECT_NE(limited.err.find("worker threads could start (Resource temporarily unavailable); checking"),
              std::string::npos)
        << limited.err;
}

// Started with standard input closed (cron, `<&-`), "-" must not read whatever file a worker opened next as
// descriptor 0: standard input is unreadable, and every other file is checked whole.
TEST(LintRuns, AClosedStandardInputIsUnreadableAndReadsNoOtherFile)
{
    const ManyModels many;
    std::vector<std::string> args{"--format", "json", "-j", "2", many.dir()};
    const Outcome open = lint(args);
    ASSERT_EQ(open.status, 1) << open.err;
    args.emplace_back("-");
    Invocation call;
    call.args = args;
    call.input.clear();
    const Outcome closed = lint(call);
    EXPECT_EQ(closed.status, 1) << closed.err;
    EXPECT_EQ(closed.err, "");
    EXPECT_EQ(
        closed.out.substr(0, closed.out.rfind("{\"summary\"")),
        open.out.substr(0, open.out.rfind("{\"summary\"")) +
            R"({"file":"<stdin>","line":0,"column":0,"rule":"io-error","severity":"error",)"
            R"("message":"cannot read \"<stdin>\": Bad file descriptor","path":null,"equation":null,"profile":null})"
            "\n");
}

TEST(LintRuns, LinkCyclesEndAndLinkedFilesCount)
{
    const std::string root = kScratch + "/lint-links-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/d/sub'").c_str()), 0);
    std::ofstream(root + "/d/a.xml") << "<a/>\n";
    ASSERT_EQ(::symlink("..", (root + "/d/sub/up.xml").c_str()), 0);
    ASSERT_EQ(::symlink("../d", (root + "/d/sub/cycle").c_str()), 0);
    ASSERT_EQ(::symlink("a.xml", (root + "/d/link.xml").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.xml", (root + "/d/sub/dangling.xml").c_str()), 0);

    Invocation call;
    call.directory = root;
    call.args = {"--format", "json", "d"};
    const Outcome run = lint(call);
    EXPECT_EQ(run.status, 1) << run.err;
    // a.xml, link.xml and the dangling link, which is an io-error; the links to directories are not followed.
    EXPECT_NE(run.out.find(R"({"file":"d/sub/dangling.xml","line":0,"column":0,"rule":"io-error")"), std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find(
            R"({"summary":{"files":3,"files_with_findings":1,"findings":1,"warnings":0,"infos":0,"suppressed":0,"baselined":0}})"),
        std::string::npos)
        << run.out;
    std::system(("rm -rf '" + root + "'").c_str());
}

// A baseline written in one run, applied in the next: counts per (file, rule) relative to the baseline's
// folder, growth reported in full, shrinkage and gone files reported as stale, a pruned rewrite, and a
// baseline that cannot be used refused by name.
TEST(LintBaseline, HoldsCountsPerFileAndRuleAndShrinksAsModelsAreMended)
{
    const std::string root = kScratch + "/lint-baseline-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/models' '" + root + "/base'").c_str()), 0);
    const auto model = [&](const std::string& name, std::initializer_list<const char*> numbers) {
        std::ofstream out(root + "/models/" + name);
        out << "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">\n";
        for (const char* number : numbers)
            out << "<apply><eq/><ci>x</ci><cn>" << number << "</cn></apply>\n";
        out << "</math>\n";
    };
    model("m1.xml", {"1a", "2b"});
    model("m2.xml", {"3c"});
    const auto run = [&](std::vector<std::string> args) {
        Invocation call;
        call.directory = root;
        args.insert(args.begin(), {"--format", "json"});
        call.args = std::move(args);
        return lint(call);
    };
    const auto summary = [](const Outcome& outcome) { return outcome.out.substr(outcome.out.rfind("{\"summary\"")); };

    Outcome written = run({"--write-baseline", "base/baseline.json", "models"});
    EXPECT_EQ(written.status, 0) << written.err;
    const std::string text = readFile(root + "/base/baseline.json");
    EXPECT_EQ(text, "{\n  \"files\": {\n    \"../models/m1.xml\": {\n      \"cn-token\": 2\n    },\n"
                    "    \"../models/m2.xml\": {\n      \"cn-token\": 1\n    }\n  },\n"
                    "  \"tool\": \"tarnwick-lint\",\n  \"version\": 1\n}\n");
    // Written by renaming a new file over it: nothing else is left in the folder.
    EXPECT_EQ(std::system(("test \"$(ls -A '" + root + "/base')\" = baseline.json").c_str()), 0);

    Outcome held = run({"--baseline", "base/baseline.json", "models"});
    EXPECT_EQ(held.status, 0) << held.out << held.err;
    EXPECT_NE(summary(held).find("\"findings\":0,"), std::string::npos) << held.out;
    EXPECT_NE(summary(held).find("\"baselined\":3"), std::string::npos) << held.out;

    // One more in m1: all three of m1 are reported, m2's stays held.
    model("m1.xml", {"1a", "2b", "4d"});
    Outcome grown = run({"--baseline", "base/baseline.json", "models"});
    EXPECT_EQ(grown.status, 1);
    EXPECT_NE(summary(grown).find("\"findings\":3,"), std::string::npos) << grown.out;
    EXPECT_NE(summary(grown).find("\"baselined\":1"), std::string::npos) << grown.out;

    // m1 mended down to one, m2 gone: two stale entries, warnings that do not fail the run, and the gone
    // file counts in no count of files.
    model("m1.xml", {"1a"});
    ASSERT_EQ(std::remove((root + "/models/m2.xml").c_str()), 0);
    Outcome shrunk = run({"--baseline", "base/baseline.json", "models"});
    EXPECT_EQ(shrunk.status, 0) << shrunk.err;
    EXPECT_NE(shrunk.out.find(R"("file":"models/m1.xml","line":0,"column":0,"rule":"baseline-stale")"),
              std::string::npos)
        << shrunk.out;
    EXPECT_NE(shrunk.out.find(R"("file":"models/m2.xml","line":0,"column":0,"rule":"baseline-stale")"),
              std::string::npos)
        << shrunk.out;
    EXPECT_NE(summary(shrunk).find(R"("files":1,"files_with_findings":1,"findings":2,"warnings":2)"), std::string::npos)
        << shrunk.out;

    Outcome pruned = run({"--baseline", "base/baseline.json", "--write-baseline", "base/baseline.json", "models"});
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_EQ(readFile(root + "/base/baseline.json"),
              "{\n  \"files\": {\n    \"../models/m1.xml\": {\n      \"cn-token\": 1\n    }\n  },\n"
              "  \"tool\": \"tarnwick-lint\",\n  \"version\": 1\n}\n");
    Outcome clean = run({"--baseline", "base/baseline.json", "models"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_NE(summary(clean).find("\"findings\":0,"), std::string::npos) << clean.out;

    struct Refused {
        const char* name;
        const char* content; // null: no such file
        const char* says;
    };
    for (const Refused& bad : {Refused{"v7.json", R"({"version": 7, "files": {}})", "version 7"},
                               Refused{"cut.json", R"({"version": 1, "files": )", "not a baseline"},
                               Refused{"none.json", nullptr, "cannot read the baseline"}}) {
        if (bad.content != nullptr)
            std::ofstream(root + "/base/" + bad.name) << bad.content << '\n';
        Outcome refused = run({"--baseline", std::string("base/") + bad.name, "models"});
        EXPECT_EQ(refused.status, 2) << bad.name;
        EXPECT_NE(refused.err.find(std::string("base/") + bad.name), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(bad.says), std::string::npos) << refused.err;
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

// A scratch folder for one test: models/a.xml with one cn-token finding, dir/, a FIFO and the given files.
std::string baselineTree(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files = {})
{
    std::string root = kScratch + "/lint-" + name + "-" + std::to_string(::getpid());
    EXPECT_EQ(std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "/models' '" + root + "/other' '" + root +
                           "/real' '" + root + "/dir'")
                              .c_str()),
              0);
    std::ofstream(root + "/models/a.xml")
        << "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><apply><eq/><ci>x</ci><cn>1a</cn></apply></math>\n";
    EXPECT_EQ(::mkfifo((root + "/fifo").c_str(), 0644), 0);
    const std::string folder = root + "/";
    for (const auto& [path, text] : files)
        std::ofstream(folder + path, std::ios::binary) << text;
    return root;
}

Outcome lintIn(const std::string& root, std::vector<std::string> args)
{
    Invocation call;
    call.directory = root;
    call.args = std::move(args);
    call.timeoutSeconds = 20; // a FIFO read as a file waits for good
    return lint(call);
}

// --output: the whole output in FILE and nothing on standard output, whatever the format; FILE is replaced only by a
// complete output, and a run that cannot write leaves neither FILE changed nor a file of its own behind.
TEST(LintOutput, ReplacesTheFileOnlyWhenComplete)
{
    const std::string root = baselineTree("output", {{"report.json", "old"}});
    for (const char* format : {"text", "json", "sarif", "github", "gitlab", "html"}) {
        std::ofstream(root + "/report.json") << "old";
        const Outcome direct = lintIn(root, {"--format", format, "models"});
        const Outcome written = lintIn(root, {"--format", format, "--output", "out/../report.json", "models"});
        EXPECT_EQ(written.status, 2) << format << ": no folder out";
        EXPECT_EQ(readFile(root + "/report.json"), "old");
        const Outcome replaced = lintIn(root, {"--format", format, "--output", "report.json", "models"});
        EXPECT_EQ(replaced.status, 1) << format;
        EXPECT_EQ(replaced.out, "");
        if (std::string(format) != "html") // the page says when it was made
            EXPECT_TRUE(readFile(root + "/report.json") == direct.out) << format;
        else
            EXPECT_NE(readFile(root + "/report.json").find("</html>"), std::string::npos);
    }
    // A folder is refused before the run; a device is written to, never replaced: its write error fails the run.
    const Outcome onFolder = lintIn(root, {"--output", "dir", "models"});
    EXPECT_EQ(onFolder.status, 2);
    EXPECT_EQ(onFolder.err, "tarnwick-lint: --output: \"dir\" is a folder\n");
    const Outcome onDevice = lintIn(root, {"--format", "json", "--output", "/dev/full", "models"});
    EXPECT_EQ(onDevice.status, 2);
    EXPECT_NE(onDevice.err.find("cannot write the output: No space left on device"), std::string::npos) << onDevice.err;
    struct stat info {};
    EXPECT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // Through a link, the file it names is replaced and the link stays.
    EXPECT_EQ(::symlink("report.json", (root + "/link.json").c_str()), 0);
    EXPECT_EQ(lintIn(root, {"--format", "json", "--output", "link.json", "models"}).status, 1);
    EXPECT_EQ(::lstat((root + "/link.json").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_NE(readFile(root + "/report.json").find("\"summary\""), std::string::npos);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + root + "' | grep '^\\.')\"").c_str()), 0) << "a new file was left";
    std::system(("rm -rf '" + root + "'").c_str());
}

// Configuration and baseline paths that are no regular file, or larger than their cap, are refused at once, by
// the name of the file and of the option or key that named it: never read until memory runs out, never waited on.
TEST(LintFiles, ConfigurationAndBaselineMustBeRegularFilesWithinTheirCaps)
{
    const std::string root = baselineTree("no-files", {{"extends-fifo.toml", "extend = \"fifo\"\n"},
                                                       {"baseline-fifo.toml", "\nbaseline = \"fifo\"\n"},
                                                       {"baseline-dir.toml", "baseline = \"dir\"\n"},
                                                       {"large.json", ""}});
    ASSERT_EQ(::truncate((root + "/large.json").c_str(), (std::int64_t{256} << 20) + 1), 0);
    struct Refused {
        std::vector<std::string> args;
        std::string says;
    };
    for (const Refused& c :
         {Refused{{"--config", "fifo"}, "--config: fifo: is a FIFO, not a regular file"},
          Refused{{"--config", "extends-fifo.toml"},
                  "extends-fifo.toml:1: extend: fifo: is a FIFO, not a regular file"},
          Refused{{"--baseline", "fifo"}, "--baseline: " + root + "/fifo: is a FIFO, not a regular file"},
          Refused{{"--config", "baseline-fifo.toml"},
                  "baseline-fifo.toml:2: baseline: " + root + "/fifo: is a FIFO, not a regular file"},
          Refused{{"--baseline", "fifo", "--write-baseline", "other/b.json"},
                  "--baseline: " + root + "/fifo: is a FIFO, not a regular file"},
          Refused{{"--config", "/dev/zero"}, "--config: /dev/zero: is a device, not a regular file"},
          Refused{{"--baseline", "/dev/urandom"}, "--baseline: /dev/urandom: is a device, not a regular file"},
          Refused{{"--baseline", "dir"}, "--baseline: " + root + "/dir: is a directory"},
          Refused{{"--config", "baseline-dir.toml"}, "baseline-dir.toml:1: baseline: " + root + "/dir: is a directory"},
          Refused{{"--baseline", "large.json"},
                  "--baseline: " + root + "/large.json: larger than the 256 MB a baseline may have"}}) {
        std::vector<std::string> args = c.args;
        args.emplace_back("models");
        const Outcome run = lintIn(root, args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_EQ(run.err, "tarnwick-lint: " + c.says + "\n");
    }
    // One that the search finds is refused as well, never passed over with its settings.
    ASSERT_EQ(::mkfifo((root + "/models/tarnwick-lint.toml").c_str(), 0600), 0);
    const Outcome found = lintIn(root, {"models"});
    EXPECT_EQ(found.status, 2);
    EXPECT_EQ(found.err, "tarnwick-lint: models/tarnwick-lint.toml: is a FIFO, not a regular file\n");
    std::system(("rm -rf '" + root + "'").c_str());
}

// --write-baseline replaces a regular file or none: through a symbolic link (the file it leads to, keeping its
// mode and owner), never a FIFO or a directory, which stay as they are.
TEST(LintBaseline, WritesThroughLinksAndLeavesWhatIsNoFile)
{
    const std::string root = baselineTree("write-target", {{"real/kept.json", "{}"}});
    ASSERT_EQ(::chmod((root + "/real/kept.json").c_str(), 0600), 0);
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        ASSERT_EQ(::chown((root + "/real/kept.json").c_str(), 4321, 4321), 0);
    }
    ASSERT_EQ(::symlink("../real/kept.json", (root + "/other/link.json").c_str()), 0);
    ASSERT_EQ(::symlink("../real/new.json", (root + "/other/dangling.json").c_str()), 0);

    for (const char* link : {"other/link.json", "other/dangling.json"}) {
        const Outcome run = lintIn(root, {"--write-baseline", link, "models"});
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat info {};
        ASSERT_EQ(::lstat((root + "/" + link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
    }
    EXPECT_NE(readFile(root + "/real/kept.json").find("\"../models/a.xml\""), std::string::npos);
    EXPECT_NE(readFile(root + "/real/new.json").find("\"../models/a.xml\""), std::string::npos);
    struct stat kept {};
    ASSERT_EQ(::stat((root + "/real/kept.json").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0600U);
    if (superuser) {
        EXPECT_EQ(kept.st_uid, 4321U);
    }

    for (const char* target : {"fifo", "dir"}) {
        const Outcome run = lintIn(root, {"--write-baseline", target, "models"});
        EXPECT_EQ(run.status, 2) << target;
        EXPECT_NE(run.err.find(root + "/" + target + ": cannot write the baseline: it is a"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("left as it is"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "refused before the run";
    }
    struct stat info {};
    ASSERT_EQ(::lstat((root + "/fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(::lstat((root + "/dir").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    std::system(("rm -rf '" + root + "'").c_str());
}

// Entries mean the file they name however they spell it, and a baseline pruned into another folder keeps them,
// made relative to that folder.
TEST(LintBaseline, EntriesHoldInAnySpellingAndWhenMoved)
{
    const std::string root = baselineTree("spellings");
    const std::string json = R"({"summary":{"files":1,"files_with_findings":0,"findings":0,"warnings":0,"infos":0,)"
                             R"("suppressed":0,"baselined":1}})";
    for (const std::string& key : {std::string("./a.xml"), std::string("x/../a.xml"), std::string(".//a.xml"),
                                   root + "/models/a.xml", std::string("../models/./a.xml")}) {
        std::ofstream(root + "/models/base.json")
            << R"({"version": 1, "files": {")" << key << R"(": {"cn-token": 1}}})";
        const Outcome run = lintIn(root, {"--format", "json", "--baseline", "models/base.json", "models"});
        EXPECT_EQ(run.status, 0) << key << run.out << run.err;
        EXPECT_NE(run.out.find(json), std::string::npos) << key << run.out;

        const Outcome moved =
            lintIn(root, {"--baseline", "models/base.json", "--write-baseline", "other/base.json", "models"});
        EXPECT_EQ(moved.status, 0) << moved.err;
        EXPECT_EQ(readFile(root + "/other/base.json"),
                  "{\n  \"files\": {\n    \"../models/a.xml\": {\n      \"cn-token\": 1\n    }\n  },\n"
                  "  \"tool\": \"tarnwick-lint\",\n  \"version\": 1\n}\n")
            << key;
    }
    // An entry that names the baseline's own folder can mean no file.
    std::ofstream(root + "/models/base.json") << R"({"version": 1, "files": {"": {"cn-token": 1}}})";
    const Outcome folder = lintIn(root, {"--baseline", "models/base.json", "models"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "tarnwick-lint: " + root +
                              "/models/base.json: not a baseline: the entry \"\" names the baseline's own folder\n");
    std::system(("rm -rf '" + root + "'").c_str());
}

// Keys, globs, paths and option values that a message quotes reach standard error with the text format's
// escapes: a line end cannot start a CI workflow command of its own, an escape sequence cannot steer the
// terminal, a NUL cannot cut the message short.
TEST(LintMessages, QuotedTextIsEscapedOnStandardError)
{
    const std::string root = baselineTree(
        "messages", {{"key.toml", "[severity]\n\"cn-\\u0000x\\n::error file=a.xml,line=1::I\" = \"error\"\n"},
                     {"glob.toml", "[per-file-ignores]\n\"*.xml\\n::warning::w\" = [\"io-error\"]\n"}});
    struct Escaped {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string usage = "\nRun 'tarnwick-lint --help' for the options.\n";
    for (const Escaped& c : {
             Escaped{
                 {"--config", "no\n::error file=a.xml,line=1::Injected"},
                 "--config: no\\x0A::error file=a.xml,line=1::Injected: cannot read the configuration file: No such "
                 "file or directory\n"},
             Escaped{{"--config", "key.toml"},
                     "key.toml:2: severity.cn-\\x00x\\x0A::error file=a.xml,line=1::I: unknown rule "
                     "\"cn-\\x00x\\x0A::error file=a.xml,line=1::I\" (tarnwick-lint(1) lists the rules)\n"},
             Escaped{{"--config", "glob.toml"},
                     "glob.toml:2: per-file-ignores.\"*.xml\\x0A::warning::w\": io-error cannot be ignored: a document "
                     "that cannot be read or parsed was not checked at all\n"},
             Escaped{{"--baseline", "b\x1b[2J.json"},
                     "--baseline: " + root + "/b\\x1B[2J.json: cannot read the baseline: No such file or directory\n"},
             Escaped{{"--select", "cn-\x1b]0;title\x07"},
                     "--select: unknown rule \"cn-\\x1B]0;title\\x07\" (tarnwick-lint(1) lists the rules)\n"},
             Escaped{{"--format", "x\n::error::y"},
                     "--format: x\\x0A::error::y not in {text,json,sarif,github,gitlab,html}" + usage},
         }) {
        std::vector<std::string> args = c.args;
        args.emplace_back("models");
        const Outcome run = lintIn(root, args);
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.err, "tarnwick-lint: " + c.err);
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(LintRuns, SarifIsValidForTheSarifMultitool)
{
    const std::string tool = TARNWICK_SARIF_MULTITOOL;
    struct stat info {};
    if (tool.empty() || ::stat(tool.c_str(), &info) != 0)
        GTEST_SKIP() << "no SARIF Multitool at '" << tool << "' (scripts/setup.sh --test installs it)";

    // Every kind of finding; then suppressed ones shown, which carry suppressions.
    std::vector<std::string> everything = {"--format", "sarif"};
    everything.insert(everything.end(), kEverything.begin(), kEverything.end());
    everything.emplace_back("-");
    const std::vector<std::string> suppressed = {"--format", "sarif", "--show-suppressed", "suppressions.xml", "-"};
    for (const std::vector<std::string>& args : {everything, suppressed}) {
        const std::string log = kScratch + "/lint-" + std::to_string(::getpid()) + ".sarif";
        const std::string verdict = log + ".validation.sarif";
        Invocation call;
        call.args = args;
        call.input = "two-faults.xml";
        call.output = log;
        const Outcome run = lint(call);
        ASSERT_EQ(run.status, 1) << run.err;

        Invocation validate;
        validate.args = {"validate", log, "--output", verdict, "--log", "ForceOverwrite"};
        const Outcome check = runProgram(tool, validate);
        ASSERT_EQ(check.status, 0) << check.out << check.err;
        const nlohmann::json results = nlohmann::json::parse(readFile(verdict)).at("runs").at(0).at("results");
        std::string errors;
        std::string others;
        for (const nlohmann::json& result : results) {
            const std::string line = result.value("level", "warning") + " " + result.at("ruleId").get<std::string>() +
                                     " " + result.at("message").dump() + "\n";
            (result.value("level", "warning") == "error" ? errors : others) += line;
        }
        EXPECT_EQ(errors, "") << "the SARIF Multitool finds errors in the log of " << args[2];
        std::cout << "SARIF Multitool: " << results.size() << " results, none an error\n" << others;
        ::unlink(log.c_str());
        ::unlink(verdict.c_str());
    }
}

// -- on a terminal --

// Runs the program on a pseudo-terminal (standard output and error both; or, with `terminal` false, on files
// into `fileRun`) to check standard input, a FIFO into which `document`, which has one finding, is written only
// well after the program opened it, so that the run lasts long enough for the progress line. Returns everything
// the terminal got.
std::string runOnTerminal(const std::string& document, const std::vector<std::string>& environment,
                          bool terminal = true, Outcome* fileRun = nullptr)
{
    const std::string fifo = kScratch + "/lint-slow-" + std::to_string(::getpid()) + ".xml";
    ::unlink(fifo.c_str());
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::thread writer([&] {
        // Opening without blocking succeeds once the program has the FIFO open for reading.
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 6000; ++tries) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::fcntl(fd, F_SETFL, 0);
        const ssize_t written = ::write(fd, document.data(), document.size());
        EXPECT_EQ(written, static_cast<ssize_t>(document.size()));
        ::close(fd);
    });

    std::string screen;
    if (!terminal) {
        Invocation call;
        call.args = {"-j", "2", "-"};
        call.input = fifo;
        call.environment = environment;
        *fileRun = lint(call);
    } else {
        std::vector<std::string> argv{TARNWICK_LINT_BINARY, "-j", "2", "-"};
        std::vector<std::string> env = childEnvironment(environment);
        std::vector<char*> argp = pointers(argv);
        std::vector<char*> envp = pointers(env);
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            const int in = ::open(fifo.c_str(), O_RDONLY);
            if (in < 0 || ::dup2(in, STDIN_FILENO) < 0)
                ::_exit(127);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        EXPECT_GT(pid, 0) << "forkpty failed";
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break; // EIO once the program has ended and closed the terminal
            screen.append(buffer, static_cast<std::size_t>(got));
        }
        Outcome run;
        EXPECT_EQ(waitFor(pid, run), 0);
        EXPECT_EQ(run.status, 1) << screen;
        ::close(master);
    }
    writer.join();
    ::unlink(fifo.c_str());
    return screen;
}

const std::string kFaulty =
    R"(<math xmlns="http://www.w3.org/1998/Math/MathML"><apply><eq/><cn>x</cn><ci>y</ci></apply></math>)";

TEST(LintTerminal, ProgressLineIsDrawnThenClearedBeforeOutput)
{
    const std::string screen = runOnTerminal(kFaulty, {});
    const std::size_t progress = screen.find("\rchecked 0 of 1 file, 0 findings\x1b[K");
    ASSERT_NE(progress, std::string::npos) << screen;
    const std::size_t cleared = screen.find("\r\x1b[K", progress + 1);
    const std::size_t finding = screen.find("error:", progress);
    ASSERT_NE(finding, std::string::npos) << screen;
    EXPECT_LT(cleared, finding) << "the progress line was not cleared before the finding: "
                                << ::testing::PrintToString(screen);
    EXPECT_NE(screen.find("\x1b[1;31merror:"), std::string::npos) << "no colour on a terminal: " << screen;
    EXPECT_NE(screen.find("1 finding in 1 of 1 file\r\n"), std::string::npos) << screen;
}

TEST(LintTerminal, NoColorTurnsColourOffButNotProgress)
{
    const std::string screen = runOnTerminal(kFaulty, {"NO_COLOR=1"});
    EXPECT_EQ(screen.find("\x1b[1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\rchecked 0 of 1 file"), std::string::npos) << screen;
}

TEST(LintTerminal, NeitherProgressNorColourInAPipe)
{
    Outcome run;
    runOnTerminal(kFaulty, {}, false, &run);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 finding in 1 of 1 file\n"), std::string::npos) << run.out;
}

} // namespace
