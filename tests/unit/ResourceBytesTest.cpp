// The registration resources as the built files carry them: Cadrelune.dll's
// resource directory, the compiled resource file in Cadrelune.so and in this
// executable, which links the plug-in's code. Every expectation is written
// out here from the resources' tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DialogDescription.h"
#include "support/ResourceReader.h"

namespace {

using testing_support::FindEntry;
using testing_support::ResourceEntry;

constexpr uint16_t kEnglishUnitedStates = 1033;

// Little-endian bytes, put together field by field.
class Bytes {
public:
    Bytes& U8(uint8_t v)
    {
        b_.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    Bytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    // A four-character code as a little-endian value: its characters reversed.
    Bytes& Code(const char (&c)[5]) { return U8(c[3]).U8(c[2]).U8(c[1]).U8(c[0]); }
    Bytes& Text(const std::string& s)
    {
        b_.insert(b_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Zeros(size_t n)
    {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& more)
    {
        b_.insert(b_.end(), more.begin(), more.end());
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return b_; }
    size_t Size() const { return b_.size(); }

private:
    std::vector<uint8_t> b_;
};

// A string in a property: its own bytes, then zeros up to the next multiple
// of 4 above them.
std::vector<uint8_t> FilledString(const std::vector<uint8_t>& own)
{
    Bytes b;
    b.Append(own).Zeros(4 - own.size() % 4);
    return b.Get();
}

std::vector<uint8_t> WithLengthByte(const std::string& s)
{
    Bytes b;
    b.U8(static_cast<uint8_t>(s.size())).Text(s);
    return FilledString(b.Get());
}

std::vector<uint8_t> ZeroTerminated(const std::string& s)
{
    Bytes b;
    b.Text(s).U8(0);
    return FilledString(b.Get());
}

std::vector<uint8_t> ChannelsPerMode()
{
    Bytes b;
    for (int mode = 0; mode < 16; ++mode) {
        b.U16(mode == 3 ? 4 : 0);
    }
    return b.Get();
}

struct Property {
    const char* key;
    std::vector<uint8_t> data;
};

std::vector<Property> ExpectedProperties()
{
    const auto pair = Bytes().Code("Cadr").Code("QvEd").Get();
    const auto extension = Bytes().Text("CDL ").Get();
    return {
        {"kind", Bytes().Code("4HXR").Get()},
        {"vers", Bytes().U8(0).U8(0).U8(1).U8(0).Get()},
        {"name", WithLengthByte("Cadrelune")},
        {"znam", WithLengthByte("$$$/OrvanPlugin/PIPLInfo/PluginName/Cadrelune=Cadrelune")},
        {"wx86", ZeroTerminated("ENTRYPOINT1")},
        {"mode", Bytes().U8(0x10).U8(0).U8(0).U8(0).Get()},
        {"fmTC", pair},
        {"RdTy", pair},
        {"WrTy", pair},
        {"RdEx", extension},
        {"WrEx", extension},
        {"fmtf", Bytes().U8(0x28).U8(0).U8(0).U8(0).Get()},
        {"mxsz", Bytes().U16(30000).U16(30000).Get()},
        {"mxch", ChannelsPerMode()},
        {"ffps", Bytes().U32(1).Get()},
    };
}

std::vector<uint8_t> ExpectedPropertyList()
{
    const std::vector<Property> properties = ExpectedProperties();
    Bytes b;
    b.U16(1).U32(0).U32(static_cast<uint32_t>(properties.size()));
    for (const Property& p : properties) {
        char key[5] = {};
        std::copy(p.key, p.key + 4, key);
        b.Code("4HXV").Code(reinterpret_cast<const char(&)[5]>(key)).U32(0).U32(static_cast<uint32_t>(p.data.size()));
        b.Append(p.data);
    }
    return b.Get();
}

std::vector<uint8_t> ExpectedKindRecord() { return Bytes().U16(3).Text("Cadrelune").U8(0).Get(); }

std::vector<uint8_t> ExpectedInformationRecord()
{
    Bytes b;
    b.Append(ExpectedKindRecord());
    b.U16(1).U16(0).U16(0).U8(0x10).U8(0x00).U16(0x42).U16(8).Text("    ");
    b.U16(1).U16(1).U16(1).U8(0x00).U8(0x01).U16(0);
    b.Append(ChannelsPerMode());
    b.U8(0xFF).U8(0x7F).U8(0xFF).U8(0x7F);
    b.Text("Cadr").Text("mdos").Text("Cadr").Text("QvEd").Text("CDL ");
    return b.Get();
}

// A string-table block: sixteen counted UTF-16 strings, one of them set.
std::vector<uint8_t> ExpectedStringBlock(int entry, const std::u16string& text)
{
    Bytes b;
    for (int i = 0; i < 16; ++i) {
        if (i != entry) {
            b.U16(0);
            continue;
        }
        b.U16(static_cast<uint16_t>(text.size()));
        for (const char16_t c : text) {
            b.U16(c);
        }
    }
    return b.Get();
}

const std::u16string kNoticeEntry = u"$$$/FileFormatCadrelune/16001/FileRuined=This image is no longer a valid Cadrelune "
                                    u"(image size\ror number of channels has been altered).\rIt cannot be saved in "
                                    u"Cadrelune format.";

std::string AsText(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

std::u16string AsUtf16(const std::vector<uint8_t>& data)
{
    std::u16string s;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return s;
}

size_t Occurrences(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

// The shape of a parsed description, written the way the element list reads.
std::string Outline(const platform::DescriptionElement& e)
{
    std::string s = e.kind + "(";
    for (size_t i = 0; i < e.attributes.size(); ++i) {
        const platform::DescriptionAttribute& a = e.attributes[i];
        s += (i ? ", " : "") + a.name + ": " + (a.quoted ? "'" + a.value + "'" : a.value);
    }
    s += ")";
    if (!e.hasBlock) {
        return s + ";";
    }
    s += " {";
    for (const platform::DescriptionElement& child : e.children) {
        s += " " + Outline(child);
    }
    return s + " }";
}

// --- The three builds that carry the resources ---------------------------

struct Source {
    const char* name;
    std::vector<ResourceEntry> (*read)(std::string* skipReason);
};

void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

std::vector<ResourceEntry> FromDll(std::string* skipReason)
{
#if defined(CADRELUNE_DLL_PATH)
    const std::vector<uint8_t> image = testing_support::ReadWholeFile(CADRELUNE_DLL_PATH);
    if (!image.empty()) {
        return testing_support::ReadPeResources(image);
    }
#endif
    *skipReason = "Cadrelune.dll is not built here";
    return {};
}

std::vector<ResourceEntry> FromSharedObject(std::string*)
{
    return testing_support::ReadResFile(
        testing_support::ReadElfResourceNote(testing_support::ReadWholeFile(CADRELUNE_MODULE_PATH)));
}

std::vector<ResourceEntry> FromThisExecutable(std::string*)
{
    return testing_support::ReadResFile(
        testing_support::ReadElfResourceNote(testing_support::ReadWholeFile("/proc/self/exe")));
}

class ResourceBytesTest : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        // Each build's file is read once for all the tests.
        static std::map<std::string, std::pair<std::vector<ResourceEntry>, std::string>> read;
        auto found = read.find(GetParam().name);
        if (found == read.end()) {
            std::string reason;
            std::vector<ResourceEntry> all = GetParam().read(&reason);
            found = read.emplace(GetParam().name, std::make_pair(std::move(all), reason)).first;
        }
        entries = found->second.first;
        const std::string& skipReason = found->second.second;
        if (!skipReason.empty()) {
            GTEST_SKIP() << skipReason;
        }
        ASSERT_FALSE(entries.empty());
    }

    const std::vector<uint8_t>& Data(const std::string& type, const std::string& name)
    {
        static const std::vector<uint8_t> none;
        const ResourceEntry* e = FindEntry(entries, type, name);
        EXPECT_NE(e, nullptr) << type << " " << name;
        return e ? e->data : none;
    }

    std::vector<ResourceEntry> entries;
};

TEST_P(ResourceBytesTest, HoldsExactlyTheRegistrationResourcesAllInEnglishUnitedStates)
{
    std::vector<std::string> found;
    for (const ResourceEntry& e : entries) {
        found.push_back(e.type + " " + e.name);
        EXPECT_EQ(e.language, kEnglishUnitedStates) << e.type << " " << e.name;
    }
    std::sort(found.begin(), found.end());
    // Types 6, 16 and 24 are the string table, version and manifest.
    const std::vector<std::string> expected = {"#16 #1",    "#24 #1",      "#24 #2",   "#6 #1001", "#6 #1251",
                                               "EXVW #16000", "PIMI #1", "PIPL #16000", "_4HXR #1"};
    EXPECT_EQ(found, expected);
}

TEST_P(ResourceBytesTest, PropertyListHasItsFifteenPropertiesByteForByte)
{
    const std::vector<uint8_t>& pipl = Data("PIPL", "#16000");
    EXPECT_EQ(pipl, ExpectedPropertyList());
    // The figures a reader checks by hand: "name" is 9 counted characters in
    // 12 bytes, "wx86" 16 bytes, and the extension stands in reading order.
    const std::vector<Property> properties = ExpectedProperties();
    EXPECT_EQ(properties[2].data.size(), 12u);
    EXPECT_EQ(properties[2].data[0], 9);
    EXPECT_EQ(properties[4].data.size(), 16u);
    const std::string text = AsText(pipl);
    EXPECT_EQ(Occurrences(text, "CDL "), 2u);
    EXPECT_EQ(Occurrences(text, "rdaCdEvQ"), 3u);
    EXPECT_EQ(Occurrences(text, "CadrQvEd"), 0u);
}

TEST_P(ResourceBytesTest, InformationAndKindRecordsByteForByte)
{
    const std::vector<uint8_t>& pimi = Data("PIMI", "#1");
    EXPECT_EQ(pimi.size(), 94u);
    EXPECT_EQ(pimi, ExpectedInformationRecord());
    EXPECT_EQ(Data("_4HXR", "#1"), ExpectedKindRecord());
}

TEST_P(ResourceBytesTest, StringTableHoldsTheNoticeTextAndCaptionInTheirBlocks)
{
    EXPECT_EQ(Data("#6", "#1001"), ExpectedStringBlock(1, kNoticeEntry));
    EXPECT_EQ(Data("#6", "#1251"), ExpectedStringBlock(1, u"$$$/FileFormatCadrelune/20001/Cadrelune=Cadrelune"));
    EXPECT_EQ(std::count(kNoticeEntry.begin(), kNoticeEntry.end(), u'\r'), 2);
}

TEST_P(ResourceBytesTest, DialogDescriptionIsOneLineOfTheAboutBoxElements)
{
    const std::vector<uint8_t>& exvw = Data("EXVW", "#16000");
    ASSERT_GE(exvw.size(), 4u);
    EXPECT_EQ(exvw[0], 0xFD);
    EXPECT_EQ(exvw[1], 0xFF);
    EXPECT_EQ(exvw[2], '\t');
    EXPECT_EQ(exvw.back(), 0);
    EXPECT_EQ(std::count(exvw.begin(), exvw.end(), 0), 1);
    EXPECT_EQ(std::count(exvw.begin(), exvw.end(), '\r'), 0);
    EXPECT_EQ(std::count(exvw.begin(), exvw.end(), '\n'), 0);

    platform::DescriptionElement dialog;
    ASSERT_TRUE(platform::ParseDialogDescription(exvw.data(), exvw.size(), &dialog));
    ASSERT_EQ(dialog.children.size(), 1u);
    ASSERT_EQ(dialog.children[0].children.size(), 4u);
    // The rights notice is the product's own; the rest is as listed.
    platform::DescriptionAttribute& line2 = dialog.children[0].children[1].attributes.at(0);
    const std::string line2Key = "$$$/Cadrelune/Static/Line2=";
    EXPECT_EQ(line2.value.substr(0, line2Key.size()), line2Key);
    EXPECT_NE(line2.value.find("^C"), std::string::npos);
    line2.value = line2Key + "(notice)";
    EXPECT_EQ(Outline(dialog),
              "dialog(placement: place_column, child_horizontal: align_center, "
              "name: '$$$/Cadrelune/DialogName/AboutCadrelune=About Cadrelune', "
              "win_dialog_type: standard_plugin_about) {"
              " user_item(placement: place_column, reverse: false, slot: 0, child_horizontal: align_center) {"
              " group(placement: place_row) {"
              " static_text(name: '$$$/Cadrelune/AboutBoxName=Cadrelune');"
              " static_text(name: '$$$/OrvanPlugin/VersionString/Version10=Version 10.0'); }"
              " static_text(name: '$$$/Cadrelune/Static/Line2=(notice)');"
              " static_text(name: '$$$/Cadrelune/Static/Line3=A plug-in image format module that reads');"
              " static_text(name: '$$$/Cadrelune/Static/Line4=and writes Orvan^R Montrell^R Cadrelune format.'); } }");
}

TEST_P(ResourceBytesTest, VersionResourceGivesVersionTenForAWindowsLibrary)
{
    const std::vector<uint8_t>& version = Data("#16", "#1");
    ASSERT_GE(version.size(), 92u);
    // VS_VERSION_INFO: three 16-bit fields, the key, then the fixed part at 40.
    EXPECT_EQ(AsUtf16(std::vector<uint8_t>(version.begin() + 6, version.begin() + 38)), u"VS_VERSION_INFO" + std::u16string(1, u'\0'));
    const auto field = [&](size_t n) {
        const size_t at = 40 + 4 * n;
        return static_cast<uint32_t>(version[at] | (version[at + 1] << 8) | (version[at + 2] << 16) |
                                     (static_cast<uint32_t>(version[at + 3]) << 24));
    };
    EXPECT_EQ(field(0), 0xFEEF04BDu); // signature
    EXPECT_EQ(field(2), 0x000A0000u); // file version 10.0 ...
    EXPECT_EQ(field(3), 0u);          // ... .0.0
    EXPECT_EQ(field(4), 0x000A0000u); // product version
    EXPECT_EQ(field(5), 0u);
    EXPECT_EQ(field(6), 0x3Fu); // flags mask
    EXPECT_EQ(field(7), 0u);    // no flag
    EXPECT_EQ(field(8), 0x4u);  // 32-bit Windows
    EXPECT_EQ(field(9), 0x2u);  // dynamic-link library

    const std::u16string text = AsUtf16(version);
    for (const std::u16string key : {u"040904B0", u"CompanyName", u"FileDescription", u"FileVersion", u"InternalName",
                                     u"LegalCopyright", u"OriginalFilename", u"ProductName", u"ProductVersion"}) {
        EXPECT_NE(text.find(key + u'\0'), std::u16string::npos) << std::string(key.begin(), key.end());
    }
    EXPECT_NE(text.find(u"10.0 "), std::u16string::npos); // the file version text and its build stamp
    // The translation: English (United States), Unicode.
    const std::u16string translation = u"Translation";
    const size_t at = text.find(translation + u'\0');
    ASSERT_NE(at, std::u16string::npos);
    const size_t value = ((2 * (at + translation.size() + 1)) + 3) & ~size_t{3};
    ASSERT_LE(value + 4, version.size());
    EXPECT_EQ(std::vector<uint8_t>(version.begin() + static_cast<ptrdiff_t>(value),
                                   version.begin() + static_cast<ptrdiff_t>(value + 4)),
              (std::vector<uint8_t>{0x09, 0x04, 0xB0, 0x04}));
}

TEST_P(ResourceBytesTest, ManifestsDependOnlyOnAssembliesTheLibraryUses)
{
    // The runtimes are linked in statically: a dependency on a shared runtime
    // assembly would keep the module's activation context from being made.
    const std::string first = AsText(Data("#24", "#1"));
    EXPECT_EQ(Occurrences(first, "<dependentAssembly"), 1u);
    EXPECT_NE(first.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(first.find("language=\"*\""), std::string::npos);
    EXPECT_NE(first.find("version=\"1.0.0.0\" processorArchitecture=\"x86\""), std::string::npos);
    EXPECT_NE(first.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos);

    const std::string second = AsText(Data("#24", "#2"));
    EXPECT_NE(second.find("<assembly "), std::string::npos);
    EXPECT_EQ(Occurrences(second, "<dependency"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, ResourceBytesTest,
                         ::testing::Values(Source{"Dll", &FromDll}, Source{"SharedObject", &FromSharedObject},
                                           Source{"LinkedIn", &FromThisExecutable}),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

} // namespace
