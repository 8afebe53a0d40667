// The plug-in's resources as Windows itself finds them in Cadrelune.dll:
// FindResourceEx, LoadResource and SizeofResource for every resource in
// English (United States), LoadString for the notice's strings, and the
// version information. Expected bytes are built here from the resource
// tables, not from the generator that wrote them.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "windows/WindowsHost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 1033 is 0x0409, the same language value that the version test reads back from the Translation
// entry.
constexpr WORD kEnglishUnitedStates = 1033;
// The whole stored string, including the "$$$/...=" part before the visible text. The two \r are
// single carriage returns inside the text, so the length and bytes checked below depend on them.
const char kNoticeString[] = "$$$/FileFormatCadrelune/16001/FileRuined=This image is no longer a valid Cadrelune "
                             "(image size\ror number of channels has been altered).\rIt cannot be saved in "
                             "Cadrelune format.";
const char kCaptionString[] = "$$$/FileFormatCadrelune/20001/Cadrelune=Cadrelune";

// The base address from the loader serves as the module handle. Passing it to the resource calls
// makes them search the plug-in; a null handle would make them search the running executable
// instead.
HMODULE Module() { return static_cast<HMODULE>(scenarios::PluginModuleUnderTest().Base()); }

// The resource's bytes as Windows hands them out; fails the test when absent.
Bytes ResourceBytes(LPCWSTR type, LPCWSTR name)
{
    // The language is passed explicitly, so the result does not depend on the language settings of
    // the machine running the test.
    HRSRC found = FindResourceExW(Module(), type, name, kEnglishUnitedStates);
    if (found == nullptr) {
        // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The
        // empty result lets the caller carry on, so callers that index into the bytes must check
        // the size first.
        ADD_FAILURE() << "no resource in language 1033 (error " << GetLastError() << ")";
        return {};
    }
    HGLOBAL loaded = LoadResource(Module(), found);
    const auto* data = static_cast<const uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (data == nullptr) {
        ADD_FAILURE() << "the resource cannot be loaded";
        return {};
    }
    // The bytes are copied out of the mapped module, with the length taken from the resource entry
    // because the data pointer itself carries none.
    return Bytes(data, data + SizeofResource(Module(), found));
}

// The type is either a name such as L"PIPL" or a predefined number wrapped by MAKEINTRESOURCEW:
// below, 6 is a string table, 16 version information and 24 a manifest.
Bytes Named(const wchar_t* type, int id) { return ResourceBytes(type, MAKEINTRESOURCEW(id)); }

// Appends fields to one growing byte vector. The methods return the builder itself, so a chain of
// calls reads in the order of the record's fields, and no alignment is added between them.
struct Builder {
    Bytes out;
    Builder& U16(uint16_t v)
    {
        // Low byte first: 30000 is 0x7530 and becomes 30 75.
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // Low half first, so 65536 becomes 00 00 01 00.
    Builder& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    // A four-character code as a little-endian 32-bit value: reversed in the bytes.
    Builder& Code(const char (&c)[5])
    {
        // Going through uint8_t before widening keeps a negative char from spreading its sign bits
        // over the other three characters. "Cadr" ends up in the bytes as "rdaC".
        return U32(uint32_t{uint8_t(c[0])} << 24 | uint32_t{uint8_t(c[1])} << 16 | uint32_t{uint8_t(c[2])} << 8 |
                   uint8_t(c[3]));
    }
    // Characters in reading order.
    Builder& Chars(const std::string& text)
    {
        // Neither a length nor a terminating zero is added; a caller that needs one appends it
        // separately.
        out.insert(out.end(), text.begin(), text.end());
        return *this;
    }
    Builder& Zeros(size_t n)
    {
        out.insert(out.end(), n, 0);
        return *this;
    }
    Builder& Append(const Bytes& more)
    {
        out.insert(out.end(), more.begin(), more.end());
        return *this;
    }
};

// A string's own bytes then 1 to 4 zero bytes, to the next multiple of 4
// above their count.
Bytes Padded(Bytes own)
{
    // The +1 makes an exact multiple grow too: 10 bytes become 12, while 12 become 16.
    own.resize((own.size() / 4 + 1) * 4, 0);
    return own;
}
Bytes CountedString(const std::string& text)
{
    // The count is one byte, so the text must not exceed 255 characters. It excludes both itself
    // and the padding: the 55 characters of the "znam" text give 56 bytes with the count, padded
    // to 60.
    Bytes own{static_cast<uint8_t>(text.size())};
    own.insert(own.end(), text.begin(), text.end());
    return Padded(own);
}
Bytes ZeroTerminated(const std::string& text)
{
    Bytes own(text.begin(), text.end());
    // The terminator is added before padding and counts towards it: "ENTRYPOINT1" has 11
    // characters, makes 12 bytes with its zero, and is padded to 16.
    own.push_back(0);
    return Padded(own);
}

// Sixteen 16-bit counts, one per colour mode: 4 channels for RGB (mode 3).
Bytes ChannelsPerMode()
{
    // Gives 32 bytes, shared by the "mxch" property and the information record.
    Builder b;
    for (int mode = 0; mode < 16; ++mode) {
        b.U16(mode == 3 ? 4 : 0);
    }
    return b.out;
}

// Layout: a 10-byte header (version, zero, property count), then for each property a 16-byte head
// and its data. The comparison is byte for byte, so the order of the table matters as much as its
// values.
Bytes ExpectedPropertyList()
{
    struct Property {
        const char* key;
        Bytes data;
    };
    // Every value here is already a multiple of 4 bytes long, so the loop below writes them back
    // to back. Type codes go through Code and are reversed, while the extensions go through Chars
    // and stay in reading order.
    const std::vector<Property> properties = {
        {"kind", Builder().Code("4HXR").out},
        {"vers", Builder().U32(65536).out},
        {"name", CountedString("Cadrelune")},
        {"znam", CountedString("$$$/OrvanPlugin/PIPLInfo/PluginName/Cadrelune=Cadrelune")},
        {"wx86", ZeroTerminated("ENTRYPOINT1")},
        {"mode", Bytes{0x10, 0, 0, 0}},
        {"fmTC", Builder().Code("Cadr").Code("QvEd").out},
        {"RdTy", Builder().Code("Cadr").Code("QvEd").out},
        {"WrTy", Builder().Code("Cadr").Code("QvEd").out},
        {"RdEx", Builder().Chars("CDL ").out},
        {"WrEx", Builder().Chars("CDL ").out},
        {"fmtf", Builder().U32(40).out},
        {"mxsz", Builder().U16(30000).U16(30000).out},
        {"mxch", ChannelsPerMode()},
        {"ffps", Builder().U32(1).out},
    };
    Builder b;
    b.U16(1).U32(0).U32(static_cast<uint32_t>(properties.size()));
    for (const Property& p : properties) {
        // Code accepts an array of exactly five chars, not a pointer, so the four key characters
        // are copied into a zeroed array of that size.
        char key[5] = {};
        std::memcpy(key, p.key, 4);
        // The length written is that of the padded data, so "name" records 12 although its count
        // byte says 9.
        b.Code("4HXV").Code(reinterpret_cast<const char(&)[5]>(key)).U32(0).U32(static_cast<uint32_t>(p.data.size()));
        b.Append(p.data);
    }
    return b.out;
}

// The kind record, which is also the start of the information record.
Bytes ExpectedKindRecord() { return Builder().U16(3).Chars("Cadrelune").Zeros(1).out; }

// A fixed layout without property heads: 12 bytes of kind record, 26 of flags and small fields, 32
// of channel counts, 4 of size limits and 20 of codes, 94 in all.
Bytes ExpectedInformationRecord()
{
    Builder b;
    b.Append(ExpectedKindRecord());
    b.U16(1).U16(0).U16(0);
    b.out.push_back(0x10); // the first two bytes of the "mode" property
    b.out.push_back(0x00);
    b.U16(0x42).U16(8).Chars("    ").U16(1).U16(1).U16(1);
    b.out.push_back(0x00);
    b.out.push_back(0x01);
    // The size limits differ from the 30000 of the "mxsz" property; the two records must not be
    // assumed to agree.
    b.U16(0).Append(ChannelsPerMode()).U16(32767).U16(32767);
    // These codes stand in reading order, unlike the same codes in the property list, which are
    // reversed.
    b.Chars("Cadr").Chars("mdos").Chars("Cadr").Chars("QvEd").Chars("CDL ");
    return b.out;
}

// A string-table block: sixteen counted UTF-16 strings, one of them set.
Bytes ExpectedStringBlock(int index, const std::string& text)
{
    // An unset string is just a zero count, and a set one has no terminator. The position in the
    // block stands for the string's id, so the empty entries cannot be left out.
    Builder b;
    for (int i = 0; i < 16; ++i) {
        if (i != index) {
            b.U16(0);
            continue;
        }
        b.U16(static_cast<uint16_t>(text.size()));
        for (const char c : text) {
            // One char becomes one UTF-16 unit, which holds for the plain ASCII texts used here;
            // the count above relies on it as well.
            b.U16(static_cast<uint8_t>(c));
        }
    }
    return b.out;
}

// The dialog description's tokens: words and numbers, punctuation, and
// quoted texts (with their quotes). Blanks and tabs only separate them.
std::vector<std::string> Tokens(const std::string& text)
{
    // For example, name: 'a b', gives the four tokens name, :, 'a b' and the comma. Blanks inside
    // quotes survive because a quoted text is taken whole.
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            // A text whose closing quote is missing runs to the end of the input, so the loop
            // still finishes.
            const size_t stop = end == std::string::npos ? text.size() : end + 1;
            tokens.push_back(text.substr(i, stop - i));
            i = stop;
        } else if (std::strchr("(){},:;", c) != nullptr) {
            // strchr also matches the terminator of its list, so a zero character would land here
            // as punctuation; the dialog test checks beforehand that the text has none.
            tokens.emplace_back(1, c);
            ++i;
        } else {
            // The first character is already known to be no separator, so the word has at least
            // one character and the outer loop advances.
            size_t end = i;
            while (end < text.size() && std::strchr(" \t(){},:;'", text[end]) == nullptr) {
                ++end;
            }
            tokens.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

// Writes an element with single blanks between tokens, exactly as Join does, so the two can be
// compared as strings. A group with one attribute and no block gives "group ( placement :
// place_row ) ;".
std::string Element(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& attributes,
                    const std::string& block)
{
    std::string out = kind + " (";
    for (size_t i = 0; i < attributes.size(); ++i) {
        out += (i ? " , " : " ") + attributes[i].first + " : " + attributes[i].second;
    }
    return out + " ) " + (block.empty() ? ";" : "{ " + block + " }");
}

// The about dialog's description, element by element. The rights notice of
// the second line is the product's own: the test takes it as it stands.
std::string ExpectedDescription(const std::string& rightsNotice)
{
    // Built from the inside out, because Element takes its block as finished text.
    const std::string group =
        Element("group", {{"placement", "place_row"}},
                Element("static_text", {{"name", "'$$$/Cadrelune/AboutBoxName=Cadrelune'"}}, "") + " " +
                    Element("static_text", {{"name", "'$$$/OrvanPlugin/VersionString/Version10=Version 10.0'"}}, ""));
    const std::string lines =
        Element("static_text", {{"name", rightsNotice}}, "") + " " +
        Element("static_text", {{"name", "'$$$/Cadrelune/Static/Line3=A plug-in image format module that reads'"}},
                "") +
        " " +
        Element("static_text",
                {{"name", "'$$$/Cadrelune/Static/Line4=and writes Orvan^R Montrell^R Cadrelune format.'"}}, "");
    const std::string userItem = Element("user_item",
                                         {{"placement", "place_column"},
                                          {"reverse", "false"},
                                          {"slot", "0"},
                                          {"child_horizontal", "align_center"}},
                                         group + " " + lines);
    return Element("dialog",
                   {{"placement", "place_column"},
                    {"child_horizontal", "align_center"},
                    {"name", "'$$$/Cadrelune/DialogName/AboutCadrelune=About Cadrelune'"},
                    {"win_dialog_type", "standard_plugin_about"}},
                   userItem);
}

// Rejoining with single blanks removes differences in spacing and tabs, so the comparison sees the
// tokens and their order.
std::string Join(const std::vector<std::string>& tokens)
{
    std::string out;
    for (const std::string& t : tokens) {
        out += (out.empty() ? "" : " ") + t;
    }
    return out;
}

TEST(ResourcesThroughWindows, BinaryRecordsHoldTheirTables)
{
    EXPECT_EQ(Named(L"PIPL", 16000), ExpectedPropertyList());
    EXPECT_EQ(Named(L"PIMI", 1), ExpectedInformationRecord());
    // A fixed number that does not come from the builder, so a field lost from both sides would
    // still show.
    EXPECT_EQ(Named(L"PIMI", 1).size(), 94u);
    EXPECT_EQ(Named(L"_4HXR", 1), ExpectedKindRecord());
}

TEST(ResourcesThroughWindows, DialogDescriptionHoldsTheAboutBox)
{
    const Bytes bytes = Named(L"EXVW", 16000);
    // Four bytes are two leading marker bytes, one character and the closing zero. With fewer, the
    // indexing, the iterator arithmetic and front() below would be out of range; an absent
    // resource stops here.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFD);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes.back(), 0);
    const std::string text(bytes.begin() + 2, bytes.end() - 1);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text.front(), '\t');

    const std::vector<std::string> tokens = Tokens(text);
    const std::string linePrefix = "'$$$/Cadrelune/Static/Line2=";
    // rfind with position 0 tests whether the token starts with the prefix, whose opening quote is
    // part of the token.
    const auto line2 = std::find_if(tokens.begin(), tokens.end(),
                                    [&](const std::string& t) { return t.rfind(linePrefix, 0) == 0; });
    ASSERT_NE(line2, tokens.end()) << "no rights notice line";
    // The extra 1 is the closing quote, so the notice must have at least one character of its own.
    EXPECT_GT(line2->size(), linePrefix.size() + 1);
    EXPECT_EQ(Join(tokens), ExpectedDescription(*line2));
}

TEST(ResourcesThroughWindows, StringTableHoldsTheNotice)
{
    // Block numbers are id / 16 + 1 and the position is id % 16: 16001 gives block 1001, position
    // 1, and 20001 gives block 1251, position 1.
    EXPECT_EQ(Named(MAKEINTRESOURCEW(6), 1001), ExpectedStringBlock(1, kNoticeString));
    EXPECT_EQ(Named(MAKEINTRESOURCEW(6), 1251), ExpectedStringBlock(1, kCaptionString));

    // LoadString finds both by id, whole, the notice with its two carriage returns.
    struct Case {
        UINT id;
        const char* text;
    };
    for (const Case& c : {Case{16001, kNoticeString}, Case{20001, kCaptionString}}) {
        char buffer[512] = {};
        // LoadString cuts a text that does not fit, so the buffer must stay longer than the
        // longest string. The returned length excludes the terminator.
        const int length = LoadStringA(Module(), c.id, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(length, 0))), c.text) << "string " << c.id;
    }
    char none[8] = {'x'};
    // 16002 falls in block 1001 at position 2, whose count is zero, so the lookup reports no
    // characters.
    EXPECT_EQ(LoadStringA(Module(), 16002, none, sizeof none), 0);
}

TEST(ResourcesThroughWindows, VersionInformation)
{
    ASSERT_FALSE(Named(MAKEINTRESOURCEW(16), 1).empty());
    char path[MAX_PATH] = {};
    // The version calls take a file path, not a module handle; asking the loaded module for its
    // path makes sure the same file is examined.
    ASSERT_NE(GetModuleFileNameA(Module(), path, sizeof path), 0u);
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &unused);
    ASSERT_GT(size, 0u);
    // VerQueryValue returns pointers into this buffer, so it must outlive fixed, translation and
    // value.
    std::vector<uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    ASSERT_GE(fixedSize, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x000A0000u); // 10.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);          // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x000A0000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    WORD* translation = nullptr;
    UINT translationSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &translationSize));
    // One language and code page pair is two 16-bit words.
    ASSERT_GE(translationSize, 4u);
    EXPECT_EQ(translation[0], 0x0409); // English (United States)
    // 1200 is 0x04B0. Together with 0x0409 it forms the "040904B0" table name queried below, so
    // these must change together.
    EXPECT_EQ(translation[1], 1200);   // Unicode

    for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                             "OriginalFilename", "ProductName", "ProductVersion"}) {
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
        // Reset for each name: a failed query is recorded without ending the loop, and the null
        // check below then keeps strcmp's match from leading to a read through an unset pointer.
        char* value = nullptr;
        UINT length = 0;
        EXPECT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) &&
                    length > 1)
            << name;
        if (std::strcmp(name, "FileVersion") == 0 && value != nullptr) {
            // Compares the start of the text, so a longer form such as 10.0.0 passes too.
            EXPECT_EQ(std::string(value).rfind("10.0", 0), 0u) << value;
        }
    }
}

TEST(ResourcesThroughWindows, Manifests)
{
    // Manifest id 1 is the one Windows uses for a process, and id 2 the one for a library's own
    // isolated dependencies. Both are searched for fragments, so the rest of the XML may vary, but
    // the attributes inside a fragment must keep their order and spacing.
    const Bytes first = Named(MAKEINTRESOURCEW(24), 1);
    const std::string application(first.begin(), first.end());
    EXPECT_NE(application.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(application.find("language=\"*\""), std::string::npos);
    EXPECT_NE(application.find("processorArchitecture=\"x86\""), std::string::npos);
    EXPECT_NE(application.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);

    const Bytes second = Named(MAKEINTRESOURCEW(24), 2);
    const std::string isolation(second.begin(), second.end());
    // Needed beside the next check, which an empty or absent manifest would also satisfy.
    EXPECT_NE(isolation.find("<assembly"), std::string::npos);
    EXPECT_EQ(isolation.find("Common-Controls"), std::string::npos);
}

} // namespace
