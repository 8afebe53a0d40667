// The number of processors this process may run on: its CPU affinity (as
// taskset or a container's cpuset set it), not the machine's processor count.
#pragma once

namespace imageio {

// At least 1.
int UsableCores();

} // namespace imageio
