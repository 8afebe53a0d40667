// Estimate start: the bytes of the document's pixels, in 32 bits.

#include <gtest/gtest.h>

#include "protocol/Selectors.h"
#include "support/TestHost.h"

namespace {

using namespace cadrelune;

TEST(Estimate, BothEstimatesAreTheDocumentsPixelBytesKeptToThirtyTwoBits)
{
    struct Case {
        int16_t columns;
        int16_t rows;
        int32_t bytes;
    };
    const Case cases[] = {
        {100, 480, 192000},
        {210, 30000, 25200000},
        {30000, 30000, static_cast<int32_t>(3600000000u)}, // past the largest int32: its low 32 bits
        {0, 480, 0},
        {-2, 3, -24}, // the fields are signed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        hostlib::Host host(testing_support::LinkedEntryPoint());
        HostParamBlock& b = host.Block();
        b.imageColumns = c.columns;
        b.imageRows = c.rows;
        b.estimateMinBytes = 1;
        b.estimateMaxBytes = 2;
        ASSERT_EQ(host.Call(selectorEstimatePrepare), 0);
        b.pixelBuffer = &host;
        EXPECT_EQ(host.Call(selectorEstimateStart), 0);
        EXPECT_EQ(b.estimateMinBytes, c.bytes);
        EXPECT_EQ(b.estimateMaxBytes, c.bytes);
        EXPECT_EQ(b.pixelBuffer, nullptr);
        // No kept record is needed or looked for.
        EXPECT_EQ(b.keptRecord, nullptr);
        EXPECT_EQ(host.Count("countResources"), 0);
        testing_support::ExpectCleanContract(host);
    }
}

} // namespace
