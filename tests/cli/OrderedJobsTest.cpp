// The ordered jobs behind the parallel frames: jobs that finish out of order
// are taken in the order given, a failure comes out at its own turn with the
// jobs after it still taken, and no more than the capacity are ever given;
// finish steps (a frame's naming) run on the workers in the order given, and
// none runs after a job that failed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/OrderedJobs.h"
#include "imageio/UsableCores.h"

namespace {

using cli::OrderedJobs;

TEST(OrderedJobs, JobsFinishingInReverseAreTakenInTheOrderGiven)
{
    OrderedJobs jobs(4, 4);
    ASSERT_EQ(jobs.Capacity(), 4);
    std::atomic<int> finished{0};
    std::vector<int> finishOrder(4, -1);
    // Each job waits for the ones given after it: they finish 3, 2, 1, 0.
    for (int k = 0; k < 4; ++k) {
        jobs.Give([&, k] {
            while (finished.load() != 3 - k) {
                std::this_thread::yield();
            }
            finishOrder[static_cast<size_t>(k)] = finished.fetch_add(1);
        });
    }
    for (int64_t k = 0; k < 4; ++k) {
        EXPECT_EQ(jobs.TakeOldest(), k);
    }
    EXPECT_EQ(finishOrder, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(jobs.Outstanding(), 0);
}

TEST(OrderedJobs, AFailureComesOutAtItsTurnAndLaterJobsAreStillTaken)
{
    OrderedJobs jobs(3, 0);
    ASSERT_EQ(jobs.Capacity(), 6); // two per worker
    std::vector<int> slotOf;
    int64_t taken = 0;
    for (int k = 0; k < 20; ++k) {
        if (jobs.Outstanding() == jobs.Capacity()) {
            const int64_t n = taken++;
            if (n == 7) {
                EXPECT_THROW(jobs.TakeOldest(), std::runtime_error);
            } else {
                EXPECT_EQ(jobs.TakeOldest(), n);
            }
        }
        slotOf.push_back(jobs.Slot(jobs.NextJob()));
        jobs.Give([k] {
            if (k == 7) {
                throw std::runtime_error("job 7");
            }
        });
    }
    while (jobs.Outstanding() > 0) {
        EXPECT_EQ(jobs.TakeOldest(), taken++);
    }
    EXPECT_EQ(taken, 20);
    // A job's slot is free again only once the job Capacity() before it is taken.
    for (size_t k = 0; k < slotOf.size(); ++k) {
        EXPECT_EQ(slotOf[k], static_cast<int>(k % 6));
    }
}

TEST(OrderedJobs, FinishStepsRunInTheOrderGivenOnceTheirWorkIsDone)
{
    OrderedJobs jobs(4, 4);
    std::atomic<int> worked{0};
    std::mutex mutex;
    std::vector<int> finishes;
    std::vector<bool> finishedBeforeTaken(4, false);
    const std::thread::id giver = std::this_thread::get_id();
    bool finishedOnGiver = false;
    // The work of each job waits for the jobs given after it: the work ends
    // 3, 2, 1, 0, and the finishes must still come 0, 1, 2, 3.
    for (int k = 0; k < 4; ++k) {
        jobs.Give(
            [&, k] {
                while (worked.load() != 3 - k) {
                    std::this_thread::yield();
                }
                worked.fetch_add(1);
            },
            [&, k] {
                const std::lock_guard<std::mutex> lock(mutex);
                finishes.push_back(k);
                finishedOnGiver = finishedOnGiver || std::this_thread::get_id() == giver;
            });
    }
    for (int64_t k = 0; k < 4; ++k) {
        EXPECT_EQ(jobs.TakeOldest(), k);
        // Taken only once its finish has run.
        const std::lock_guard<std::mutex> lock(mutex);
        finishedBeforeTaken[static_cast<size_t>(k)] = finishes.size() > static_cast<size_t>(k);
    }
    EXPECT_EQ(finishes, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(finishedBeforeTaken, (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(finishedOnGiver);
}

TEST(OrderedJobs, AJobThatFailsStopsTheFinishOfEveryLaterJob)
{
    const struct {
        const char* name;
        bool inWork; // the failure is the work's, else the finish's
    } cases[] = {{"its work fails", true}, {"its finish fails", false}};
    for (const auto& c : cases) {
        std::mutex mutex;
        std::vector<int> finishes;
        std::atomic<int> worked{0};
        {
            OrderedJobs jobs(3, 0);
            int64_t taken = 0;
            for (int k = 0; k < 12; ++k) {
                if (jobs.Outstanding() == jobs.Capacity()) {
                    const int64_t n = taken++;
                    if (n < 4) {
                        EXPECT_EQ(jobs.TakeOldest(), n) << c.name;
                    } else {
                        EXPECT_THROW(jobs.TakeOldest(), std::runtime_error) << c.name << ", job " << n;
                    }
                }
                jobs.Give(
                    [&, k] {
                        worked.fetch_add(1);
                        if (c.inWork && k == 4) {
                            throw std::runtime_error("job 4");
                        }
                    },
                    [&, k] {
                        if (!c.inWork && k == 4) {
                            throw std::runtime_error("job 4");
                        }
                        const std::lock_guard<std::mutex> lock(mutex);
                        finishes.push_back(k);
                    });
            }
            // The later jobs are taken with the failure that stopped them.
            for (; jobs.Outstanding() > 0; ++taken) {
                try {
                    jobs.TakeOldest();
                    ADD_FAILURE() << c.name << ": job " << taken << " was taken as finished";
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()), "job 4") << c.name << ", job " << taken;
                }
            }
        }
        EXPECT_EQ(worked.load(), 12) << c.name; // the work of every job still ran
        EXPECT_EQ(finishes, (std::vector<int>{0, 1, 2, 3})) << c.name;
    }
}

TEST(OrderedJobs, RefusesMoreThanItsCapacityAndFollowsTheUsableCores)
{
    OrderedJobs jobs(0, 2);
    EXPECT_EQ(jobs.Workers(), imageio::UsableCores());
    EXPECT_THROW(jobs.TakeOldest(), std::logic_error);
    std::atomic<bool> release{false};
    const auto wait = [&release] {
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    jobs.Give(wait);
    jobs.Give(wait);
    EXPECT_THROW(jobs.Give([] {}), std::logic_error);
    release = true;
    EXPECT_EQ(jobs.TakeOldest(), 0);
    EXPECT_EQ(jobs.TakeOldest(), 1);
}

} // namespace
