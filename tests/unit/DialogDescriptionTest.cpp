// The support library's dialog description parser and the dialog template it
// builds, on the plug-in's own description and on malformed ones. Templates
// are read back here with a reader of their own, from the Windows layout of
// DLGTEMPLATE and DLGITEMTEMPLATE.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/ModuleHandle.h"
#include "protocol/SupportLibrary.h"
#include "platform/DialogDescription.h"
#include "platform/DialogTemplate.h"
#include "support/ResourceReader.h"

namespace {

using platform::DescriptionElement;

std::vector<uint8_t> Resource(const std::string& text)
{
    const std::string whole = "\xFD\xFF" + text + std::string(1, '\0');
    return std::vector<uint8_t>(whole.begin(), whole.end());
}

bool Parses(const std::vector<uint8_t>& bytes, DescriptionElement* root = nullptr)
{
    DescriptionElement ignored;
    return platform::ParseDialogDescription(bytes.data(), bytes.size(), root ? root : &ignored);
}

// The plug-in's own description, from the resources linked into this test.
std::vector<uint8_t> AboutDescription()
{
    static const auto entries = testing_support::ReadResFile(
        testing_support::ReadElfResourceNote(testing_support::ReadWholeFile("/proc/self/exe")));
    const testing_support::ResourceEntry* e = testing_support::FindEntry(entries, "EXVW", "#16000");
    return e ? e->data : std::vector<uint8_t>{};
}

// --- An independent reader of the template's Windows layout -------------

struct Control {
    uint32_t style;
    int16_t x, y, cx, cy;
    uint16_t id;
    uint16_t classAtom;
    std::u16string text;
};

struct Dialog {
    uint32_t style;
    int16_t cx, cy;
    std::u16string caption;
    std::u16string font;
    std::vector<Control> controls;
};

Dialog ReadTemplate(const uint8_t* p)
{
    size_t at = 0;
    const auto u16 = [&] {
        uint16_t v;
        std::memcpy(&v, p + at, 2);
        at += 2;
        return v;
    };
    const auto u32 = [&] {
        uint32_t v;
        std::memcpy(&v, p + at, 4);
        at += 4;
        return v;
    };
    const auto text = [&] {
        std::u16string s;
        for (uint16_t c = u16(); c != 0; c = u16()) {
            s.push_back(static_cast<char16_t>(c));
        }
        return s;
    };
    Dialog d{};
    d.style = u32();
    u32(); // extended style
    const uint16_t count = u16();
    u16(); // x
    u16(); // y
    d.cx = static_cast<int16_t>(u16());
    d.cy = static_cast<int16_t>(u16());
    EXPECT_EQ(u16(), 0); // no menu
    EXPECT_EQ(u16(), 0); // standard class
    d.caption = text();
    if (d.style & 0x40) { // DS_SETFONT
        u16();
        d.font = text();
    }
    for (uint16_t i = 0; i < count; ++i) {
        at = (at + 3) & ~size_t{3};
        Control c{};
        c.style = u32();
        u32();
        c.x = static_cast<int16_t>(u16());
        c.y = static_cast<int16_t>(u16());
        c.cx = static_cast<int16_t>(u16());
        c.cy = static_cast<int16_t>(u16());
        c.id = u16();
        EXPECT_EQ(u16(), 0xFFFF); // a predefined class by atom
        c.classAtom = u16();
        c.text = text();
        EXPECT_EQ(u16(), 0); // no creation data
        d.controls.push_back(c);
    }
    return d;
}

constexpr uint16_t kStatic = 0x0082;
constexpr uint16_t kButton = 0x0080;

TEST(DialogDescriptionTest, ReadsElementsAttributesValuesAndKeys)
{
    DescriptionElement root;
    ASSERT_TRUE(Parses(Resource("\tdialog ( a : word , b:-12,c: '$$$/K/Path=Text: with, signs {;}' ) {\t"
                                "x();\ty(z: 0) { } }\t "),
                       &root));
    EXPECT_EQ(root.kind, "dialog");
    ASSERT_EQ(root.attributes.size(), 3u);
    EXPECT_EQ(root.attributes[0].name, "a");
    EXPECT_EQ(root.attributes[0].value, "word");
    EXPECT_EQ(root.attributes[1].value, "-12");
    EXPECT_FALSE(root.attributes[1].quoted);
    EXPECT_EQ(root.attributes[2].value, "$$$/K/Path=Text: with, signs {;}");
    EXPECT_TRUE(root.attributes[2].quoted);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].kind, "x");
    EXPECT_FALSE(root.children[0].hasBlock);
    EXPECT_TRUE(root.children[1].hasBlock);
    EXPECT_TRUE(root.children[1].children.empty());
}

TEST(DialogDescriptionTest, RefusesMalformedDescriptions)
{
    std::string deep = "dialog()";
    std::string closing;
    for (int depth = 1; depth < platform::kMaxDescriptionDepth; ++depth) {
        deep += "{g()";
        closing += "}";
    }
    std::string many = "dialog(){";
    for (size_t i = 0; i < platform::kMaxDescriptionElements; ++i) {
        many += "t();";
    }
    // At the limits they still parse; one more is refused.
    ASSERT_TRUE(Parses(Resource(deep + ";" + closing)));
    ASSERT_TRUE(Parses(Resource(many.substr(0, many.size() - 4) + "}")));

    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"prefix only", {0xFD, 0xFF}},
        {"no prefix", std::vector<uint8_t>{'d', 'i', 'a', 'l', 'o', 'g', '(', ')', ';', 0}},
        {"prefix reversed", {0xFF, 0xFD, 'd', '(', ')', ';', 0}},
        {"no zero byte", {0xFD, 0xFF, 'd', '(', ')', ';'}},
        {"bytes after the zero", {0xFD, 0xFF, 'd', '(', ')', ';', 0, 'x'}},
        {"zero inside", {0xFD, 0xFF, 'd', '(', 0, ')', ';', 0}},
        {"no element", Resource("\t ")},
        {"two elements", Resource("dialog(); dialog();")},
        {"no attribute list", Resource("dialog;")},
        {"unclosed attribute list", Resource("dialog(a: b;")},
        {"no end", Resource("dialog()")},
        {"unclosed block", Resource("dialog() { t();")},
        {"stray closing brace", Resource("dialog() { t(); } }")},
        {"attribute without value", Resource("dialog(a: )")},
        {"attribute without colon", Resource("dialog(a b);")},
        {"trailing comma", Resource("dialog(a: b,);")},
        {"unclosed quote", Resource("dialog(name: '$$$/K=text);")},
        {"quoted text without key", Resource("dialog(name: 'About');")},
        {"key without default separator", Resource("dialog(name: '$$$/Key');")},
        {"key without path", Resource("dialog(name: '$$$/=text');")},
        {"line break", Resource("dialog(a: b)\n;")},
        {"carriage return", Resource("dialog(a: b)\r;")},
        {"number run into a word", Resource("dialog(a: 12ab);")},
        {"lone minus", Resource("dialog(a: -);")},
        {"kind starting with a digit", Resource("1dialog();")},
        {"too deep", Resource(deep + "{g();}" + closing)},
        {"too many elements", Resource(many + "}")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Parses(c.bytes)) << c.why;
    }
}

TEST(DialogDescriptionTest, EveryCutOfTheAboutDescriptionIsRefused)
{
    const std::vector<uint8_t> whole = AboutDescription();
    ASSERT_FALSE(whole.empty());
    ASSERT_TRUE(Parses(whole));
    // Cut anywhere, and with the zero moved up to the cut, it no longer holds
    // one whole element; run under the sanitizers this also shows that no
    // read goes past the bytes given.
    for (size_t size = 0; size < whole.size(); ++size) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_FALSE(Parses(cut)) << size;
        if (size > 2) {
            cut.back() = 0;
            EXPECT_FALSE(Parses(cut)) << size;
        }
    }
}

TEST(DialogTemplateTest, AboutTemplateShowsTheDefaultTextsInTheirPlacesAndAnOkButton)
{
    const std::vector<uint8_t> description = AboutDescription();
    DescriptionElement root;
    ASSERT_TRUE(Parses(description, &root));
    const std::vector<uint8_t> bytes = platform::BuildDialogTemplate(root);
    ASSERT_FALSE(bytes.empty());
    const Dialog d = ReadTemplate(bytes.data());

    EXPECT_EQ(d.caption, u"About Cadrelune");
    EXPECT_EQ(d.style & 0x80C00000u, 0x80C00000u); // a pop-up with a caption
    ASSERT_EQ(d.controls.size(), 6u);
    const std::vector<std::u16string> texts = {
        u"Cadrelune", u"Version 10.0", d.controls[2].text, u"A plug-in image format module that reads",
        u"and writes Orvan\u00AE Montrell\u00AE Cadrelune format.", u"OK"};
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(d.controls[i].text, texts[i]) << i;
        EXPECT_EQ(d.controls[i].classAtom, i + 1 < texts.size() ? kStatic : kButton) << i;
        // Every control lies inside the dialog, none over another's rows.
        const Control& c = d.controls[i];
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.x + c.cx, d.cx);
        EXPECT_LE(c.y + c.cy, d.cy);
        EXPECT_EQ(c.style & 0x50000000u, 0x50000000u) << i; // a visible child
    }
    // The rights notice: its sign put in, its key gone.
    EXPECT_EQ(d.controls[2].text.find(u"$$$"), std::u16string::npos);
    EXPECT_NE(d.controls[2].text.find(u'\u00A9'), std::u16string::npos);
    // The group is a row: its two texts side by side on one line.
    EXPECT_EQ(d.controls[0].y, d.controls[1].y);
    EXPECT_GT(d.controls[1].x, d.controls[0].x + d.controls[0].cx);
    // The column: each line below the one before, centred on one axis.
    for (size_t i = 2; i < d.controls.size(); ++i) {
        EXPECT_GE(d.controls[i].y, d.controls[i - 1].y + d.controls[i - 1].cy) << i;
        const int centre = d.controls[i].x + d.controls[i].cx / 2;
        EXPECT_NEAR(centre, d.cx / 2, 1) << i;
    }
    // The button closes the dialog as OK, and is its default.
    EXPECT_EQ(d.controls[5].id, 1);
    EXPECT_EQ(d.controls[5].style & 0xF, 1u); // BS_DEFPUSHBUTTON
    // A longer text widens the box.
    EXPECT_GT(d.controls[3].cx, d.controls[0].cx);
}

TEST(DialogTemplateTest, BuildsNothingForARootThatIsNoDialogOrALayoutPastSixteenBits)
{
    DescriptionElement root;
    ASSERT_TRUE(Parses(Resource("group(placement: place_row) { static_text(name: '$$$/K=a'); }"), &root));
    EXPECT_TRUE(platform::BuildDialogTemplate(root).empty());

    // 8200 characters at four dialog units each are wider than 0x7FFF.
    const std::string wide = "dialog() { static_text(name: '$$$/K=" + std::string(8200, 'w') + "'); }";
    ASSERT_TRUE(Parses(Resource(wide), &root));
    EXPECT_TRUE(platform::BuildDialogTemplate(root).empty());
    const std::string fits = "dialog() { static_text(name: '$$$/K=" + std::string(4000, 'w') + "'); }";
    ASSERT_TRUE(Parses(Resource(fits), &root));
    EXPECT_FALSE(platform::BuildDialogTemplate(root).empty());
}

TEST(DialogTemplateTest, TheLibraryMakesEachTemplateOnceAndOnlyFromADescriptionItHas)
{
    void* const first = PIDMWinExpressDialog(cadrelune::ModuleHandle(), 16000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ReadTemplate(static_cast<const uint8_t*>(first)).caption, u"About Cadrelune");
    EXPECT_EQ(PIDMWinExpressDialog(cadrelune::ModuleHandle(), 16000), first);

    EXPECT_EQ(PIDMWinExpressDialog(cadrelune::ModuleHandle(), 16001), nullptr); // no such description
    EXPECT_EQ(PIDMWinExpressDialog(cadrelune::ModuleHandle(), -16000), nullptr);
    EXPECT_EQ(PIDMWinExpressDialog(nullptr, 16000), nullptr);
    EXPECT_EQ(PIDMWinExpressDialog(reinterpret_cast<void*>(uintptr_t{0x10}), 16000), nullptr); // maps no object
}

} // namespace
