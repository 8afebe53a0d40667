// Where the program finds its plug-in: named on the command line, named by
// the environment, beside the program, or where an install puts it relative
// to the program. A copy of the program in a folder of its own shows which.

#include <gtest/gtest.h>

#include "ProgramRunner.h"
#include "support/ClipWriter.h"

namespace cli_tests {
namespace {

struct LookupCase {
    const char* name;
    bool installedPlugin;                // lib/cadrelune/Cadrelune.so beside bin/
    std::vector<std::string> environment; // NAME=VALUE; "@" stands for the built plug-in
    std::vector<std::string> options;     // the same
    int exitCode;
    std::vector<std::string> messages;    // in standard error
};

std::string WithPlugin(std::string text)
{
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.replace(at, 1, CADRELUNE_MODULE_PATH);
}

class PluginLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(PluginLookup, FindsThePluginOrNamesBothWaysToNameIt)
{
    const LookupCase& c = GetParam();
    const std::string dir = FreshDirectory(std::string("lookup-") + c.name);
    ASSERT_EQ(Shell("mkdir -p '" + dir + "/bin' && cp '" CADRELUNE_PROGRAM "' '" + dir + "/bin/'"), 0);
    if (c.installedPlugin) {
        ASSERT_EQ(Shell("mkdir -p '" + dir + "/lib/cadrelune' && cp '" CADRELUNE_MODULE_PATH "' '" + dir +
                        "/lib/cadrelune/'"),
                  0);
    }
    testing_support::ClipShape shape;
    shape.frameCount = 2;
    shape.frameWidth = 3;
    shape.frameHeight = 2;
    shape.separatorRows = 1;
    testing_support::WriteFile(dir + "/clip.cdl", testing_support::ClipBytes(shape));

    std::vector<std::string> arguments{"open", dir + "/clip.cdl", dir + "/out.pam"};
    for (const std::string& option : c.options) {
        arguments.push_back(WithPlugin(option));
    }
    std::vector<std::string> environment{"CADRELUNE_PLUGIN="};
    for (const std::string& variable : c.environment) {
        environment.push_back(WithPlugin(variable));
    }
    const RunResult r = RunProgramAt(dir + "/bin/cadrelune", arguments, environment);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(Exists(dir + "/out.pam"), c.exitCode == 0);
    for (const std::string& message : c.messages) {
        EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n--- got:\n" << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, PluginLookup,
    ::testing::Values(
        LookupCase{"none", false, {}, {}, 1, {"cannot find the plug-in", "--plugin", "CADRELUNE_PLUGIN"}},
        LookupCase{"installed", true, {}, {}, 0, {}},
        LookupCase{"environment", false, {"CADRELUNE_PLUGIN=@"}, {}, 0, {}},
        LookupCase{"environment_missing", true, {"CADRELUNE_PLUGIN=/nonexistent/Cadrelune.so"}, {}, 1,
                   {"/nonexistent/Cadrelune.so", "--plugin", "CADRELUNE_PLUGIN"}},
        LookupCase{"option_over_environment", false, {"CADRELUNE_PLUGIN=/nonexistent/Cadrelune.so"},
                   {"--plugin", "@"}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace cli_tests
