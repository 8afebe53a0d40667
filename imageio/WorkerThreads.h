// What the parallel PNG reader and writer share about their worker threads:
// how many they start, and how they stop them.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "imageio/UsableCores.h"

namespace imageio {

// The threads asked for, or the usable cores when asked is 0 or less; at
// least 1.
inline int WorkerCount(int asked) { return std::max(asked > 0 ? asked : UsableCores(), 1); }

// Tells the workers to stop (stopping, set under their lock, is what they
// wait for on workReady beside their work) and waits until every one has.
inline void StopWorkers(std::mutex& mutex, std::condition_variable& workReady, bool& stopping,
                        std::vector<std::thread>& threads)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    workReady.notify_all();
    for (std::thread& t : threads) {
        t.join();
    }
}

} // namespace imageio
