// A piece of work cut into slices, run side by side: slice 0 on the calling
// thread, each other on a thread of its own, all finished on return.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace util {

template <typename Slice>
void SideBySide(size_t slices, const Slice& slice)
{
    std::vector<std::thread> others;
    for (size_t i = 1; i < slices; ++i) {
        others.emplace_back([&slice, i] { slice(i); });
    }
    if (slices > 0) {
        slice(0);
    }
    for (std::thread& t : others) {
        t.join();
    }
}

} // namespace util
