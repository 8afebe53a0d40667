// The support library's string loader on the plug-in's own string table: the
// default text without its key, always zero-terminated within the buffer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry/ModuleHandle.h"
#include "protocol/SupportLibrary.h"

namespace {

const std::string kNoticeText = "This image is no longer a valid Cadrelune (image size\ror number of channels has been "
                                "altered).\rIt cannot be saved in Cadrelune format.";

TEST(ResourceStringTest, DeliversTheDefaultTextZeroTerminatedWithinTheBuffer)
{
    struct Case {
        void* module;
        int32_t id;
        int32_t size;
        std::string text; // what the buffer holds before its zero
    };
    void* const plugin = cadrelune::ModuleHandle();
    const std::vector<Case> cases = {
        {plugin, 16001, 256, kNoticeText},
        {plugin, 20001, 128, "Cadrelune"},
        {plugin, 20001, 10, "Cadrelune"},            // exactly room for it
        {plugin, 20001, 9, "Cadrelun"},              // cut, still terminated
        {plugin, 16001, 2, "T"},
        {plugin, 16001, 1, ""},
        {plugin, 16002, 128, ""},                    // an empty entry of a block that exists
        {plugin, 16000, 128, ""},
        {plugin, 5, 128, ""},                        // a block that does not exist
        {plugin, -1, 128, ""},
        {plugin, 0x10000 + 16001, 128, ""},          // past the 16-bit ids
        {nullptr, 16001, 128, ""},                   // no module
        {reinterpret_cast<void*>(uintptr_t{0x10}), 16001, 128, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " size " << c.size);
        std::vector<char> buffer(300, '#');
        PIZLoadString(c.module, c.id, buffer.data(), c.size);
        EXPECT_EQ(std::string(buffer.data()), c.text);
        // Nothing is written past the size given.
        EXPECT_EQ(std::string(buffer.begin() + c.size, buffer.end()), std::string(300 - c.size, '#'));
    }
}

TEST(ResourceStringTest, ABufferWithoutRoomIsLeftAlone)
{
    char buffer[4] = {'#', '#', '#', '#'};
    PIZLoadString(cadrelune::ModuleHandle(), 20001, buffer, 0);
    PIZLoadString(cadrelune::ModuleHandle(), 20001, buffer, -5);
    EXPECT_EQ(std::string(buffer, 4), "####");
    PIZLoadString(cadrelune::ModuleHandle(), 20001, nullptr, 128);
}

} // namespace
