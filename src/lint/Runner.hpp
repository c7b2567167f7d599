// Checks files on worker threads and hands the results back in the order of the files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Finding.hpp"

namespace tarnwick::lint {

// Checks the file with the given index. Each worker thread makes one with the factory and calls only its own.
using CheckFunction = std::function<std::vector<Finding>(std::size_t index)>;
using CheckerFactory = std::function<CheckFunction()>;

struct RunCallbacks {
    // Called on the calling thread for index 0, 1, 2, ... in turn, once that file is done (in batches: within
    // `tick` milliseconds, or at once when the workers need room). An exception
    // thrown here stops the workers (each finishes the file it is on) and passes up out of runInOrder.
    std::function<void(std::size_t index, std::vector<Finding>& findings)> deliver;
    // Called on the calling thread about every `tick` milliseconds while it waits, with the number of files
    // checked so far and their findings (delivered or not); may be empty.
    std::function<void(std::size_t filesDone, std::size_t findingsSoFar)> waiting;
    unsigned tick = 100;
    // Called on the calling thread before the first delivery when fewer worker threads could start than the run
    // wanted, with the number that did and why the next one could not. The run goes on with those that did, or on
    // the calling thread when none did. May be empty; an exception thrown here passes up.
    std::function<void(unsigned started, unsigned wanted, const std::string& reason)> fewerThreads;
};

// What a run did, for tests: the worker threads it started, how often a worker found no room in the window and
// waited, and how often a waiting worker woke to find still no room and went back to sleep.
struct RunStats {
    unsigned threads = 0;
    std::size_t roomWaits = 0;
    std::size_t idleWakeups = 0;
};

// The most worker threads a run starts, whatever `jobs` asks: this many per core. Threads beyond the cores only
// pay while files wait on a slow disk, and each costs a parser and a stack.
constexpr unsigned kThreadsPerCore = 4;
unsigned maxThreads();

// Starts a thread running `work`, or throws std::system_error when it cannot; std::thread's own when empty.
// Tests pass one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

// Checks `count` files on `jobs` threads (never more threads than files, nor than maxThreads()). A worker takes
// the next index from a shared counter, but runs at most `window` files ahead of the delivery, so that finished
// but undelivered results stay bounded; 0 means 32 per thread. An exception from a check is passed up out of
// runInOrder when that file's turn to be delivered comes.
RunStats runInOrder(std::size_t count, unsigned jobs, const CheckerFactory& makeChecker, const RunCallbacks& callbacks,
                    std::size_t window = 0, const ThreadStarter& startThread = {});

} // namespace tarnwick::lint
