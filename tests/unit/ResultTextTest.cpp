// The hosts' table of result words, against the codes the plug-in and the
// host's calls answer (their values as the protocol numbers them): each has
// words of its own, and a code outside the table says that it is unknown.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hostlib/ResultText.h"

namespace {

TEST(ResultText, EachCodeHasWordsOfItsOwn)
{
    const std::string unknown = hostlib::ResultText(-77);
    const int16_t codes[] = {1, -19, -20, -108, -128, -30500, -30501, -30900, -34, -36, -39, -40, -50};
    std::set<std::string> seen;
    for (const int16_t code : codes) {
        const std::string text = hostlib::ResultText(code);
        EXPECT_NE(text, unknown) << code;
        EXPECT_TRUE(seen.insert(text).second) << code << " shares its words: " << text;
        const std::string name = hostlib::ResultName(code);
        EXPECT_NE(name.find(" (" + std::to_string(code) + ")"), std::string::npos) << name;
        EXPECT_EQ(name.find("host error"), std::string::npos) << name;
    }
}

TEST(ResultText, AnUnknownCodeIsNamedByItsValue)
{
    EXPECT_EQ(hostlib::ResultName(-77), "host error -77");
    EXPECT_EQ(hostlib::ResultName(5), "host error 5");
    EXPECT_EQ(hostlib::ResultText(5), hostlib::ResultText(-77));
    EXPECT_NE(hostlib::ResultText(5), hostlib::ResultText(0));
}

} // namespace
