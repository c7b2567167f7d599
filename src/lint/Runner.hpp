// Checks files on worker threads and hands the results back in the order of the files.
#pragma once

#include <cstddef>
#include <functional>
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
};

// Checks `count` files on `jobs` threads (never more threads than files). A worker takes the next index from a
// shared counter, but runs at most `window` files ahead of the delivery, so that finished but undelivered results
// stay bounded; 0 means 32 per thread. An exception from a check is passed up out of runInOrder when that file's
// turn to be delivered comes.
void runInOrder(std::size_t count, unsigned jobs, const CheckerFactory& makeChecker, const RunCallbacks& callbacks,
                std::size_t window = 0);

} // namespace tarnwick::lint
