// A ring of result slots between the workers and the delivering thread, guarded by one mutex.
#include "Runner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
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
    OrderedRun(std::size_t count, std::size_t window) : fCount(count), fRing(window), fBatch((window + 1) / 2) {}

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
            if (index >= fCount)
                return;
            {
                std::unique_lock<std::mutex> lock(fMutex);
                ++fWaitingForRoom;
                if (index >= fDelivered + fRing.size() && deliveryDue())
                    fReady.notify_one();
                fRoom.wait(lock, [&] { return fStop || index < fDelivered + fRing.size(); });
                --fWaitingForRoom;
                if (fStop)
                    return;
            }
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
            if (room)
                fRoom.notify_all();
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
        fRoom.notify_all();
    }

private:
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
    std::condition_variable fRoom;  // a slot was delivered, or the run stops
    std::vector<Slot> fRing;        // result of file i in fRing[i % size], from its check until its delivery
    const std::size_t fBatch;       // results that make it worth waking the delivering thread
    std::size_t fDelivered = 0;
    std::size_t fUndelivered = 0; // finished, not yet delivered
    std::size_t fWaitingForRoom = 0;
    bool fDelivererWaits = false;
    bool fStop = false;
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
    void start(unsigned count, const CheckerFactory& makeChecker)
    {
        for (unsigned i = 0; i < count; ++i)
            fThreads.emplace_back([this, &makeChecker] { fRun.work(makeChecker); });
    }

private:
    OrderedRun& fRun;
    std::vector<std::thread> fThreads;
};

} // namespace

void runInOrder(std::size_t count, unsigned jobs, const CheckerFactory& makeChecker, const RunCallbacks& callbacks,
                std::size_t window)
{
    if (count == 0)
        return;
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1U, jobs), count));
    OrderedRun run(count, window > 0 ? window : std::size_t{32} * threads);
    Workers workers(run);
    workers.start(threads, makeChecker);
    run.deliverAll(callbacks);
}

} // namespace tarnwick::lint
