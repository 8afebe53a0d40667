// Jobs run on worker threads and taken back in the order they were given:
// frames encoded or pictures decoded on every usable core while the thread
// that gives them keeps the file order. At most Capacity() jobs are given and
// not yet taken, so memory stays a few jobs per worker; a job's slot number
// (its index modulo Capacity()) names the buffers it may use until taken.
// A job may have a finish step as well, which the workers run in the order
// the jobs were given (frames named in frame order as they are encoded), so
// that the giving thread has nothing left to do in order but take them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cli {

class OrderedJobs {
public:
    // workers 0: one per usable core; capacity 0: two jobs per worker.
    explicit OrderedJobs(int workers = 0, int capacity = 0);
    // Waits for the jobs still running; their failures are dropped.
    ~OrderedJobs();
    OrderedJobs(const OrderedJobs&) = delete;
    OrderedJobs& operator=(const OrderedJobs&) = delete;

    int Workers() const { return static_cast<int>(threads_.size()); }
    int Capacity() const { return capacity_; }
    // Jobs given and not yet taken.
    int Outstanding() const { return static_cast<int>(given_ - taken_); }
    // The number the next job given gets, and its slot.
    int64_t NextJob() const { return given_; }
    int Slot(int64_t job) const { return static_cast<int>(job % capacity_); }

    // Starts a job; Outstanding() must be below Capacity(). A finish, when
    // given, runs on a worker after the job's work and after the finish of
    // every job given before it; once a job's work or finish has failed, no
    // later finish runs, and those jobs are taken with that failure.
    void Give(std::function<void()> work, std::function<void()> finish = nullptr);
    // Waits for the oldest job given and not taken (its finish too), and
    // answers its number; rethrows what its work or finish threw.
    int64_t TakeOldest();

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> finish;
        std::exception_ptr failure;
        bool worked = false; // its work has run
        bool done = false;   // and it is settled: finished, or failed
    };
    void Work();
    // Settles the jobs whose work has run, in order, running their finish
    // steps; one thread at a time does this, the others leave it their jobs.
    void SettleInOrder(std::unique_lock<std::mutex>& lock);

    int capacity_;
    std::vector<Job> jobs_; // by slot
    int64_t given_ = 0;
    int64_t taken_ = 0;
    int64_t settled_ = 0;
    bool settling_ = false;
    std::exception_ptr finishStopped_; // the failure that stops every later finish
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable jobDone_;
    std::deque<int64_t> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace cli
