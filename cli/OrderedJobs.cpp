#include "cli/OrderedJobs.h"

#include <malloc.h>
#include <stdexcept>

#include "imageio/WorkerThreads.h"

namespace cli {

namespace {

// Jobs allocate and free buffers of a few hundred kilobytes each (a frame, a
// PNG's pieces). By default glibc maps such buffers afresh and unmaps them
// when freed, and each thread's freed memory goes back to the kernel: every
// job then pays for fresh pages, and every unmapping stops all the threads
// for a moment. Buffers under a few megabytes are kept for reuse instead;
// what a process keeps beyond its peak is bounded by the trim threshold.
// Every thread allocates from the one arena: a worker's own arena grows in
// heaps of 1 MiB in a 32-bit process, and a job's few hundred kilobytes
// (with the small allocations of making its file) then mapped and unmapped
// a heap for nearly every frame. The jobs allocate a few times each, so the
// arena's lock is no contention.
void KeepSmallBuffers()
{
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
    mallopt(M_ARENA_MAX, 1);
}

} // namespace

OrderedJobs::OrderedJobs(int workers, int capacity)
{
    KeepSmallBuffers();
    const int n = imageio::WorkerCount(workers);
    capacity_ = capacity > 0 ? capacity : 2 * n;
    jobs_.resize(static_cast<size_t>(capacity_));
    for (int i = 0; i < n; ++i) {
        threads_.emplace_back([this] { Work(); });
    }
}

OrderedJobs::~OrderedJobs()
{
    {
        // Jobs not yet started are dropped; those running are waited for.
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
    }
    imageio::StopWorkers(mutex_, workReady_, stopping_, threads_);
}

void OrderedJobs::Give(std::function<void()> work, std::function<void()> finish)
{
    if (Outstanding() >= capacity_) {
        throw std::logic_error("OrderedJobs: a job given while every slot is taken");
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Job& job = jobs_[static_cast<size_t>(Slot(given_))];
        job.work = std::move(work);
        job.finish = std::move(finish);
        job.failure = nullptr;
        job.worked = false;
        job.done = false;
        queue_.push_back(given_);
        ++given_;
    }
    workReady_.notify_one();
}

int64_t OrderedJobs::TakeOldest()
{
    if (Outstanding() == 0) {
        throw std::logic_error("OrderedJobs: nothing to take");
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Job& job = jobs_[static_cast<size_t>(Slot(taken_))];
    jobDone_.wait(lock, [&job] { return job.done; });
    const int64_t number = taken_++;
    job.work = nullptr;
    job.finish = nullptr;
    if (job.failure) {
        std::rethrow_exception(job.failure);
    }
    return number;
}

void OrderedJobs::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;
        }
        Job& job = jobs_[static_cast<size_t>(Slot(queue_.front()))];
        queue_.pop_front();
        lock.unlock();
        std::exception_ptr failure;
        try {
            job.work();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        job.failure = failure;
        job.worked = true;
        SettleInOrder(lock);
    }
}

void OrderedJobs::SettleInOrder(std::unique_lock<std::mutex>& lock)
{
    if (settling_) {
        return; // the thread settling now comes to this job in turn
    }
    settling_ = true;
    while (settled_ < given_) {
        Job& job = jobs_[static_cast<size_t>(Slot(settled_))];
        if (!job.worked) {
            break; // its worker settles it, and the jobs after it
        }
        if (job.finish) {
            if (!job.failure && finishStopped_) {
                job.failure = finishStopped_;
            } else if (!job.failure) {
                const std::function<void()> finish = std::move(job.finish);
                lock.unlock();
                std::exception_ptr failure;
                try {
                    finish();
                } catch (...) {
                    failure = std::current_exception();
                }
                lock.lock();
                job.failure = failure;
            }
            if (job.failure && !finishStopped_) {
                finishStopped_ = job.failure;
            }
        }
        job.done = true;
        ++settled_;
        jobDone_.notify_all();
    }
    settling_ = false;
}

} // namespace cli
