// The host lets the plug-in write its own fields of the HostParamBlock and
// holds every other byte to be the host's. The offsets and widths below come
// from the record's layout, written out here apart from the host's rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "hostlib/ContractChecker.h"

namespace {

struct Field {
    size_t offset;
    size_t bytes;
};

const Field kPluginFields[] = {
    {12, 4},   {16, 4},   {20, 4},                     // memoryReserve, the two estimates
    {44, 2},   {46, 2},   {48, 2}, {50, 2}, {52, 2},   // the document's description
    {56, 4},   {60, 4},                                // the resolutions
    {832, 4},  {836, 8},  {844, 2}, {846, 2}, {848, 2}, // pixelBuffer to pixelStride
    {852, 4},  {856, 4},                               // rowStride, channelStride
    {908, 4},                                          // keptRecord
    {1140, 4},                                         // queryAnswer
};

constexpr size_t kBlockBytes = 1144;

TEST(HostFieldsTest, ThePlugInMayWriteItsOwnFieldsAndNoOtherByte)
{
    for (size_t offset = 0; offset < kBlockBytes; ++offset) {
        const bool plugins = std::any_of(std::begin(kPluginFields), std::end(kPluginFields), [offset](const Field& f) {
            return offset >= f.offset && offset < f.offset + f.bytes;
        });
        EXPECT_EQ(hostlib::PluginMayWrite(offset), plugins) << "byte " << offset;
    }
}

} // namespace
