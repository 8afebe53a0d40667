// What the fast coder's tests feed it: bytes made one by one from a seeded
// random source, so that each content is the same on every run, and the
// coder's pieces in buffers of the size it asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "imageio/PngDeflate.h"

namespace coder_testing {

using Bytes = std::vector<uint8_t>;

struct Content {
    const char* name;
    std::function<uint8_t(size_t i, std::mt19937& random)> byte;
};

inline Bytes Make(const Content& content, size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = content.byte(i, random);
    }
    return bytes;
}

inline Bytes Compress(imageio::PngDeflater& deflater, const Bytes& data, bool last)
{
    Bytes out(imageio::PngDeflater::Bound(data.size()) + 4);
    out.resize(deflater.Compress(data.data(), data.size(), last, out.data()));
    return out;
}

} // namespace coder_testing
