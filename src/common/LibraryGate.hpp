// Every use of the XML library passes this gate, so that a process about to fork can wait until no thread
// is inside the library: a mutex of the library's (under its transcoders, around its lazily made objects)
// or of ours held by another thread at the fork would stay locked for ever in the child, whose only thread
// is the one that forked. Only the Python package forks with threads about; it closes the gate in a
// pthread_atfork handler, so a fork waits for the checks in progress to end, and checks that would begin
// wait for the fork.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace tarnwick {

namespace detail {

struct LibraryGate {
    std::atomic<unsigned> inside{0};
    std::atomic<bool> closing{false};
    std::mutex fork; // held from the fork's preparation until after it
};

inline LibraryGate& libraryGate()
{
    static LibraryGate gate;
    return gate;
}

inline thread_local unsigned tLibraryDepth = 0;

} // namespace detail

// While it lives, this thread may use the XML library. Nests.
class LibraryUse {
public:
    LibraryUse()
    {
        if (detail::tLibraryDepth++ > 0)
            return;
        detail::LibraryGate& gate = detail::libraryGate();
        for (;;) {
            gate.inside.fetch_add(1);
            if (!gate.closing.load())
                return;
            gate.inside.fetch_sub(1);
            const std::lock_guard<std::mutex> wait(gate.fork);
        }
    }
    ~LibraryUse()
    {
        if (--detail::tLibraryDepth == 0)
            detail::libraryGate().inside.fetch_sub(1);
    }
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
};

// Before a fork: waits until no other thread is inside the library, and keeps new ones out.
inline void closeLibraryForFork()
{
    detail::LibraryGate& gate = detail::libraryGate();
    gate.fork.lock();
    gate.closing.store(true);
    const unsigned own = detail::tLibraryDepth > 0 ? 1 : 0;
    while (gate.inside.load() != own)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// After a fork, in the parent and in the child (where the thread that forked unlocks what it locked).
inline void openLibraryAfterFork()
{
    detail::LibraryGate& gate = detail::libraryGate();
    gate.closing.store(false);
    gate.fork.unlock();
}

} // namespace tarnwick
