// A ring of result slots between the workers and the delivering thread, guarded by one mutex.
#include "Runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

namespace tarnwick::lint {

namespace {

struct Slot {
    bool ready = false;
    std::vector<Finding> findings;
    std::exception_ptr failure;
};

class OrderedRun {
public:
    OrderedRun(std::size_t count, std::size_t window)
        : fCount(count), fRing(window), fRoom(window), fBatch((window + 1) / 2)
    {}

    void work(const CheckerFactory& makeChecker)
    {
        CheckFunction check;
        std::exception_ptr setupFailure;
        try {
            check = makeChecker();
        } catch (...) {
            setupFailure = std::current_exception(); // reported for every file this worker takes
        }
        for (;;) {
            const std::size_t index = fNext.fetch_add(1);
            if (index >= fCount || !waitForRoom(index))
                return;
            Slot result;
            result.failure = setupFailure;
            if (!setupFailure) {
                try {
                    result.findings = check(index);
                } catch (...) {
                    result.failure = std::current_exception();
                }
            }
            fFindings.fetch_add(result.findings.size());
            bool wake = false;
            {
                const std::lock_guard<std::mutex> lock(fMutex);
                result.ready = true;
                fRing[index % fRing.size()] = std::move(result);
                ++fUndelivered;
                fDone.fetch_add(1);
                wake = deliveryDue();
            }
            if (wake)
                fReady.notify_one();
        }
    }

    void deliverAll(const RunCallbacks& callbacks)
    {
        const auto tick = std::chrono::milliseconds(std::max(1U, callbacks.tick));
        for (std::size_t index = 0; index < fCount; ++index) {
            Slot result;
            bool room = false;
            {
                std::unique_lock<std::mutex> lock(fMutex);
                Slot& slot = fRing[index % fRing.size()];
                while (!slot.ready) {
                    fDelivererWaits = true;
                    const std::cv_status status = fReady.wait_for(lock, tick);
                    fDelivererWaits = false;
                    if (status == std::cv_status::timeout && callbacks.waiting) {
                        lock.unlock();
                        callbacks.waiting(fDone.load(), fFindings.load());
                        lock.lock();
                    }
                }
                result = std::move(slot);
                slot = Slot();
                ++fDelivered;
                --fUndelivered;
                room = fWaitingForRoom > 0;
            }
            // The slot freed is the one file index + window needs; a worker holding it waits on this slot alone.
            if (room)
                fRoom[index % fRoom.size()].notify_all();
            if (result.failure)
                std::rethrow_exception(result.failure);
            callbacks.deliver(index, result.findings);
        }
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(fMutex);
            fStop = true;
        }
        for (std::condition_variable& room : fRoom)
            room.notify_all();
    }

    // Once the workers are gone.
    const RunStats& stats() const { return fStats; }

private:
    // Whether the file `index` may be checked: false when the run stopped while it waited for its slot.
    bool waitForRoom(std::size_t index)
    {
        std::unique_lock<std::mutex> lock(fMutex);
        if (!fStop && !hasRoom(index)) {
            ++fWaitingForRoom;
            ++fStats.roomWaits;
            if (deliveryDue())
                fReady.notify_one();
            std::condition_variable& room = fRoom[index % fRoom.size()];
            for (;;) {
                room.wait(lock);
                if (fStop || hasRoom(index))
                    break;
                ++fStats.idleWakeups;
            }
            --fWaitingForRoom;
        }
        return !fStop;
    }

    bool hasRoom(std::size_t index) const { return index < fDelivered + fRing.size(); }

    // Whether a worker should wake the delivering thread, under the lock. Waking it for every file
    // costs two context switches a file, more than checking a small file; so it sleeps until a
    // batch is ready to hand over, a worker waits for room, or the last file is done.
    bool deliveryDue() const
    {
        return fDelivererWaits && fRing[fDelivered % fRing.size()].ready &&
               (fUndelivered >= fBatch || fWaitingForRoom > 0 || fDone.load() == fCount);
    }

    const std::size_t fCount;
    std::atomic<std::size_t> fNext{0};
    std::atomic<std::size_t> fDone{0};
    std::atomic<std::size_t> fFindings{0};
    std::mutex fMutex;
    std::condition_variable fReady; // a slot was filled
    std::vector<Slot> fRing;        // result of file i in fRing[i % size], from its check until its delivery
    // fRoom[i % size]: slot i % size was delivered, so file i + size may go on; or the run stops. Workers hold
    // distinct files taken in order, so with no more workers than slots one at most waits on each.
    std::vector<std::condition_variable> fRoom;
    const std::size_t fBatch; // results that make it worth waking the delivering thread
    std::size_t fDelivered = 0;
    std::size_t fUndelivered = 0; // finished, not yet delivered
    std::size_t fWaitingForRoom = 0;
    bool fDelivererWaits = false;
    bool fStop = false;
    RunStats fStats;
};

// Stops and joins the workers however the delivery ends.
class Workers {
public:
    explicit Workers(OrderedRun& run) : fRun(run) {}
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers()
    {
        fRun.stop();
        for (std::thread& thread : fThreads)
            thread.join();
    }

    // Starts up to `count` workers; returns the reason the first one that could not start failed, or "".
    std::string start(unsigned count, const CheckerFactory& makeChecker, const ThreadStarter& startThread)
    {
        fThreads.reserve(count); // a thread started must find its place without an allocation that may fail
        for (unsigned i = 0; i < count; ++i) {
            std::function<void()> work = [this, &makeChecker] { fRun.work(makeChecker); };
            try {
                if (startThread)
                    fThreads.push_back(startThread(std::move(work)));
                else
                    fThreads.emplace_back(std::move(work));
            } catch (const std::system_error& e) {
                return e.code().message();
            }
        }
        return {};
    }

    unsigned started() const { return static_cast<unsigned>(fThreads.size()); }

private:
    OrderedRun& fRun;
    std::vector<std::thread> fThreads;
};

// The run with no worker: each file checked and delivered in turn.
void runHere(std::size_t count, const CheckerFactory& makeChecker, const RunCallbacks& callbacks)
{
    const CheckFunction check = makeChecker();
    for (std::size_t index = 0; index < count; ++index) {
        std::vector<Finding> findings = check(index);
        callbacks.deliver(index, findings);
    }
}

} // namespace

unsigned maxThreads()
{
    static const unsigned threads = kThreadsPerCore * std::max(1U, std::thread::hardware_concurrency());
    return threads;
}

RunStats runInOrder(std::size_t count, unsigned jobs, const CheckerFactory& makeChecker, const RunCallbacks& callbacks,
                    std::size_t window, const ThreadStarter& startThread)
{
    if (count == 0)
        return {};
    const auto threads = static_cast<unsigned>(std::min<std::size_t>({std::max(1U, jobs), maxThreads(), count}));
    OrderedRun run(count, window > 0 ? window : std::size_t{32} * threads);
    unsigned started = 0;
    {
        Workers workers(run);
        const std::string failure = workers.start(threads, makeChecker, startThread);
        started = workers.started();
        if (started < threads && callbacks.fewerThreads)
            callbacks.fewerThreads(started, threads, failure);
        if (started == 0)
            runHere(count, makeChecker, callbacks);
        else
            run.deliverAll(callbacks);
    }
    RunStats stats = run.stats();
    stats.threads = started;
    return stats;
}

} // namespace tarnwick::lint
