// The number of processors this process may run on: its CPU affinity (as
// taskset or a container's cpuset set it), not the machine's processor count.
// Header-only, for the host's support-library stand-ins as for imageio.
#pragma once

#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

namespace util {

// At least 1.
inline int UsableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
#endif
    // Affinity unknown (more processors than the set holds): all of them.
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? static_cast<int>(all) : 1;
}

} // namespace util
