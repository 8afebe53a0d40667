// The built Cadrelune.so answers the support library from its own
// resources: the library finds them from the module handle the plug-in
// passes, the load address of the .so.

#include <gtest/gtest.h>

#include <string>

#include "protocol/SupportLibrary.h"
#include "hostlib/Host.h"
#include "hostlib/PluginModule.h"
#include "platform/DialogTemplate.h"

namespace {

class ResourceModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.Load(CADRELUNE_MODULE_PATH)) << module.Error(); }
    hostlib::PluginModule module;
};

std::string Loaded(void* moduleHandle, int32_t id)
{
    char buffer[256] = "untouched";
    PIZLoadString(moduleHandle, id, buffer, sizeof buffer);
    return buffer;
}

TEST_F(ResourceModuleTest, StringsComeFromTheModulesOwnTable)
{
    EXPECT_EQ(Loaded(module.Base(), 16001),
              "This image is no longer a valid Cadrelune (image size\ror number of channels has been altered).\r"
              "It cannot be saved in Cadrelune format.");
    EXPECT_EQ(Loaded(module.Base(), 20001), "Cadrelune");
    // This executable holds no plug-in resources of its own.
    EXPECT_EQ(Loaded(reinterpret_cast<void*>(&Loaded), 20001), "");
}

TEST_F(ResourceModuleTest, AboutSelectorShowsTheDialogBuiltFromTheModulesDescription)
{
    hostlib::Host host(module.EntryPoint());
    host.Call(0);
    ASSERT_EQ(host.Dialogs().size(), 1u);
    const hostlib::DialogRecord& d = host.Dialogs()[0];
    EXPECT_EQ(d.instance, module.Base());
    EXPECT_EQ(d.procedure, module.Symbol("AboutDlgProc"));
    ASSERT_NE(d.dialogTemplate, nullptr);

    // The template's size is not passed along; a generous bound is enough for
    // the reader, which stops at the last control.
    platform::DialogTemplateContents contents;
    ASSERT_TRUE(platform::ReadDialogTemplate(static_cast<const uint8_t*>(d.dialogTemplate), 4096, &contents));
    EXPECT_EQ(contents.caption, u"About Cadrelune");
    ASSERT_EQ(contents.controls.size(), 6u);
    EXPECT_EQ(contents.controls[0].text, u"Cadrelune");
    EXPECT_EQ(contents.controls[1].text, u"Version 10.0");
    EXPECT_EQ(contents.controls[5].text, u"OK");
    EXPECT_TRUE(host.Violations().empty());
}

} // namespace
