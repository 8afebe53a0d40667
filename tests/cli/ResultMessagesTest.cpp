// A failed selector's line as the person at the command line reads it: the
// file, the cause once, then what the program knows, the code and the step.

#include <gtest/gtest.h>

#include "cli/ResultMessages.h"

namespace {

TEST(ResultMessage, SaysTheCauseOnceWithItsCodeAndStep)
{
    const auto context = [](int16_t selector) {
        cli::ResultContext c;
        c.file = "x.cdl";
        c.selector = selector;
        c.trace = true;
        return c;
    };
    cli::ResultContext quiet = context(15);
    quiet.trace = false;
    cli::ResultContext quietCut = context(3);
    quietCut.trace = false;
    quietCut.framesDone = 3;
    cli::ResultContext noMemory = context(14);
    noMemory.lastAllocation = 4096;
    noMemory.maxBuffer = 1024;
    cli::ResultContext cut = context(3);
    cut.framesDone = 3;
    const struct {
        int16_t result;
        cli::ResultContext context;
        const char* line;
    } cases[] = {
        {-34, context(15), "x.cdl: the disk is full (error -34 in write continue)"},
        {-128, context(3), "x.cdl: cancelled (error -128 in read continue)"},
        {-108, noMemory,
         "x.cdl: out of memory: the host could not give a buffer or handle (last buffer asked for: 4096 bytes, "
         "--max-buffer 1024; error -108 in write start)"},
        {-39, cut,
         "x.cdl: truncated frame data: the file ends inside frame block 2 (frame numbers count from 0; error -39 "
         "in read continue)"},
        {5, context(2), "x.cdl: an error this host does not know (error 5 in read start)"},
        // Without --trace, the words alone: no code, no step's name.
        {-36, quiet, "x.cdl: input/output error"},
        {-39, quietCut, "x.cdl: truncated frame data: the file ends inside frame block 2 (frame numbers count from 0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ExplainResult(c.result, c.context), c.line);
    }
}

} // namespace
