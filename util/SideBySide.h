// A piece of work cut into slices, run side by side: slice 0 on the calling
// thread, each other on a thread of its own, all finished on return. Where
// the system gives no more threads, the slices without one run on the calling
// thread: the work is only slower.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace util {

template <typename Slice>
void SideBySide(size_t slices, const Slice& slice)
{
    std::vector<std::thread> others;
    others.reserve(slices > 0 ? slices - 1 : 0);
    size_t started = 1;
    for (; started < slices; ++started) {
        try {
            const size_t i = started;
            others.emplace_back([&slice, i] { slice(i); });
        } catch (const std::system_error&) {
            break;
        }
    }
    for (size_t i = started; i < slices; ++i) {
        slice(i);
    }
    if (slices > 0) {
        slice(0);
    }
    for (std::thread& t : others) {
        t.join();
    }
}

} // namespace util
