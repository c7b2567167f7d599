// fork/exec with both output streams captured in files and standard input from a pipe or nothing.
#include "RunProgram.hpp"

#include <fcntl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): kill() and sigaction() are POSIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tarnwick::testing {

namespace {

// Writes everything into the pipe, then closes it; gives up quietly when the reader is gone.
void feed(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = ::write(fd, data.data() + done, data.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
}

// Ignores SIGPIPE while it lives: a program that stops reading early must not end the test.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &fSaved);
    }
    ~NoBrokenPipeSignal() { ::sigaction(SIGPIPE, &fSaved, nullptr); }
    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    struct sigaction fSaved = {};
};

} // namespace

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratchDir,
                     int timeoutSeconds)
{
    RunOptions options;
    options.timeoutSeconds = timeoutSeconds;
    return runProgram(program, args, scratchDir, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& scratchDir,
                     const RunOptions& options)
{
    ::mkdir(scratchDir.c_str(), 0755);
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(std::rand());
    const std::string outPath = options.outputPath.empty() ? scratchDir + "/" + tag + ".out" : options.outputPath;
    const std::string errPath = scratchDir + "/" + tag + ".err";

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    if (options.input && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const NoBrokenPipeSignal noSignal;

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = options.input ? pipeEnds[0] : ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The parent's ignored SIGPIPE would otherwise carry over into the program.
        ::signal(SIGPIPE, SIG_DFL);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    std::thread writer;
    if (options.input) {
        ::close(pipeEnds[0]);
        writer = std::thread(feed, pipeEnds[1], std::cref(*options.input));
    }

    RunResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The program is gone, and with it the pipe's reader: the writer ends.
    if (writer.joinable())
        writer.join();
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    if (options.outputPath.empty()) {
        result.out = readFile(outPath);
        ::unlink(outPath.c_str());
    }
    result.err = readFile(errPath);
    ::unlink(errPath.c_str());
    return result;
}

} // namespace tarnwick::testing
