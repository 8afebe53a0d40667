/*
 * Converts a parsed description into the bytes of a Windows dialog template and reads such bytes
 * back. Measure works out sizes from the texts upwards, Place uses the same sizes to give out
 * positions from the top down, and Writer puts out the fields in the order ReadDialogTemplate
 * expects them. ModuleDialogTemplate joins lookup, parsing and building, and keeps each success in
 * a map that MadeDialogTemplate searches by address. The map is shared by the whole process and
 * has no lock.
 */
#include "platform/DialogTemplate.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "platform/LocalisedText.h"

namespace platform {

namespace {

// Window and control styles of the template, as Windows numbers them.
constexpr uint32_t kPopup = 0x80000000;
constexpr uint32_t kCaption = 0x00C00000;
constexpr uint32_t kSystemMenu = 0x00080000;
constexpr uint32_t kModalFrame = 0x00000080;
constexpr uint32_t kSetFont = 0x00000040;
constexpr uint32_t kCentred = 0x00000800;
constexpr uint32_t kChild = 0x40000000;
constexpr uint32_t kVisible = 0x10000000;
constexpr uint32_t kTabStop = 0x00010000;
constexpr uint32_t kDefaultPushButton = 0x00000001;
constexpr uint16_t kNoId = 0xFFFF;

constexpr std::u16string_view kFontName = u"MS Shell Dlg";
constexpr uint16_t kFontPoints = 8;

// Sizes in dialog units.
constexpr int64_t kMargin = 7;
// Lies between children stacked in a column; kRowGap lies between children side by side.
constexpr int64_t kColumnGap = 3;
constexpr int64_t kRowGap = 6;
// A dialog unit is a quarter of the font's average character width across and an eighth of its
// height down, so a character counts as 4 by 8. Text widths are therefore estimates.
constexpr int64_t kCharacterWidth = 4;
constexpr int64_t kTextHeight = 8;
constexpr int64_t kButtonWidth = 50;
constexpr int64_t kButtonHeight = 14;
// Template coordinates are signed 16-bit numbers.
constexpr int64_t kLargestCoordinate = 0x7FFF;

// The empty flag marks a box with no text anywhere inside, which gets neither space nor a gap.
struct Size {
    int64_t width = 0;
    int64_t height = 0;
    bool empty = true;
};

bool IsText(const DescriptionElement& e) { return e.kind == "static_text"; }

// A quoted value never matches, even with the same letters, since quotes mark a localisation key.
bool AttributeIs(const DescriptionElement& e, const char* name, const char* value)
{
    const DescriptionAttribute* a = e.Attribute(name);
    return a != nullptr && !a->quoted && a->value == value;
}

bool IsRow(const DescriptionElement& e) { return AttributeIs(e, "placement", "place_row"); }
bool CentresChildren(const DescriptionElement& e) { return AttributeIs(e, "child_horizontal", "align_center"); }

std::u16string ShownText(const DescriptionElement& e, const char* attribute)
{
    const DescriptionAttribute* a = e.Attribute(attribute);
    if (a == nullptr) {
        return {};
    }
    std::u16string wide;
    for (const char c : a->value) {
        // Going through uint8_t keeps bytes from 0x80 up from being sign-extended where char is
        // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
        wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    }
    return DefaultText(wide);
}

// Children in the order shown; "reverse: true" turns them round.
std::vector<const DescriptionElement*> ShownChildren(const DescriptionElement& e)
{
    // The pointers lead into e, so the list is usable only while the tree stays unchanged.
    std::vector<const DescriptionElement*> children;
    for (const DescriptionElement& child : e.children) {
        children.push_back(&child);
    }
    if (AttributeIs(e, "reverse", "true")) {
        std::reverse(children.begin(), children.end());
    }
    return children;
}

// Texts of 7 and 1 characters measure 28 by 8 and 4 by 8. In a row they make 28 + 6 + 4 = 38 by 8,
// in a column 28 by 8 + 3 + 8 = 19. An empty text still counts as one character wide.
Size Measure(const DescriptionElement& e)
{
    if (IsText(e)) {
        const int64_t characters = static_cast<int64_t>(ShownText(e, "name").size());
        return {std::max<int64_t>(characters, 1) * kCharacterWidth, kTextHeight, false};
    }
    Size total;
    const bool row = IsRow(e);
    for (const DescriptionElement* child : ShownChildren(e)) {
        const Size s = Measure(*child);
        if (s.empty) {
            continue;
        }
        if (row) {
            total.width += (total.empty ? 0 : kRowGap) + s.width;
            total.height = std::max(total.height, s.height);
        } else {
            total.height += (total.empty ? 0 : kColumnGap) + s.height;
            total.width = std::max(total.width, s.width);
        }
        total.empty = false;
    }
    return total;
}

// Lays out an element whose box starts at (x, y) and is `width` wide.
void Place(const DescriptionElement& e, int64_t x, int64_t y, int64_t width, std::vector<TemplateControl>* controls)
{
    if (IsText(e)) {
        const Size s = Measure(e);
        TemplateControl text;
        text.windowClass = kStaticClass;
        text.id = kNoId;
        // The narrowing loses nothing, because BuildDialogTemplate has refused any dialog larger
        // than kLargestCoordinate before calling Place.
        text.x = static_cast<int16_t>(x);
        text.y = static_cast<int16_t>(y);
        text.width = static_cast<int16_t>(s.width);
        text.height = static_cast<int16_t>(s.height);
        text.text = ShownText(e, "name");
        controls->push_back(std::move(text));
        return;
    }
    const bool row = IsRow(e);
    const bool centred = CentresChildren(e);
    for (const DescriptionElement* child : ShownChildren(e)) {
        const Size s = Measure(*child);
        // Must skip the same children as Measure does, or the positions would no longer add up to
        // the measured size.
        if (s.empty) {
            continue;
        }
        if (row) {
            // Children of a row share its top edge, and child_horizontal has no effect on them.
            Place(*child, x, y, s.width, controls);
            x += s.width + kRowGap;
        } else {
            // In a column 60 wide, a centred child 28 wide moves right by (60 - 28) / 2 = 16.
            Place(*child, centred ? x + (width - s.width) / 2 : x, y, s.width, controls);
            y += s.height + kColumnGap;
        }
    }
}

// Collects the template in little-endian order, low byte first, whatever the machine's own order.
class Writer {
public:
    void U16(uint16_t v)
    {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Text(std::u16string_view text)
    {
        for (const char16_t c : text) {
            U16(c);
        }
        U16(0);
    }
    void AlignTo4()
    {
        // Alignment counts from the start of the template, not from an address in memory.
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace

// Content of 38 by 8 gives inner 50, the button's width, so the dialog is 7 + 50 + 7 = 64 wide.
// Its height is 7 for the margin, 8 + 7 for the content, 14 for the button and 7 below, 43 in all.
// An empty result means refusal.
std::vector<uint8_t> BuildDialogTemplate(const DescriptionElement& dialog)
{
    if (dialog.kind != "dialog") {
        return {};
    }
    const Size content = Measure(dialog);
    const int64_t inner = std::max(content.width, kButtonWidth);
    const int64_t width = kMargin + inner + kMargin;
    const int64_t contentHeight = content.empty ? 0 : content.height + kMargin;
    const int64_t height = kMargin + contentHeight + kButtonHeight + kMargin;
    // This check has to come before any control is placed, since the casts to 16 bits rely on it.
    if (width > kLargestCoordinate || height > kLargestCoordinate) {
        return {};
    }

    std::vector<TemplateControl> controls;
    // The whole content box is centred here, and Place then centres each child within it. With
    // content 38 wide in 50, the box starts at 7 + 6 = 13.
    const int64_t contentX = CentresChildren(dialog) ? kMargin + (inner - content.width) / 2 : kMargin;
    Place(dialog, contentX, kMargin, content.width, &controls);
    TemplateControl ok;
    ok.windowClass = kButtonClass;
    ok.id = kOkButtonId;
    ok.x = static_cast<int16_t>(kMargin + (inner - kButtonWidth) / 2);
    ok.y = static_cast<int16_t>(kMargin + contentHeight);
    ok.width = static_cast<int16_t>(kButtonWidth);
    ok.height = static_cast<int16_t>(kButtonHeight);
    ok.text = u"OK";
    // Last in the list, so the button follows the texts in the template and is included in the
    // count written below.
    controls.push_back(ok);

    Writer out;
    out.U32(kPopup | kCaption | kSystemMenu | kModalFrame | kSetFont | kCentred);
    out.U32(0); // extended style
    out.U16(static_cast<uint16_t>(controls.size()));
    // The position can stay 0, 0 because kCentred makes Windows centre the dialog.
    out.S16(0);
    out.S16(0);
    out.S16(static_cast<int16_t>(width));
    out.S16(static_cast<int16_t>(height));
    out.U16(0); // no menu
    out.U16(0); // the standard dialog class
    out.Text(ShownText(dialog, "name"));
    // Point size and font name belong here only because kSetFont is in the style; without that
    // flag they would be read as the first control.
    out.U16(kFontPoints);
    out.Text(kFontName);
    for (const TemplateControl& c : controls) {
        // Windows expects every control to start on a 4-byte boundary, and the texts before it can
        // end off one.
        out.AlignTo4();
        uint32_t style = kChild | kVisible;
        if (c.windowClass == kButtonClass) {
            style |= kTabStop | kDefaultPushButton;
        }
        out.U32(style);
        out.U32(0);
        out.S16(c.x);
        out.S16(c.y);
        out.S16(c.width);
        out.S16(c.height);
        out.U16(c.id);
        // 0xFFFF says that a predefined class number follows instead of a class name.
        out.U16(0xFFFF);
        out.U16(c.windowClass);
        out.Text(c.text);
        out.U16(0); // no creation data
    }
    return out.Take();
}

namespace {

// at_ never passes size_, so size_ - at_ can't wrap round, and each read checks what is left
// before touching a byte.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool U16(uint16_t* v)
    {
        if (size_ - at_ < 2) {
            return false;
        }
        *v = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool S16(int16_t* v)
    {
        uint16_t u = 0;
        const bool ok = U16(&u);
        *v = static_cast<int16_t>(u);
        return ok;
    }
    bool U32(uint32_t* v)
    {
        uint16_t low = 0;
        uint16_t high = 0;
        const bool ok = U16(&low) && U16(&high);
        *v = low | (static_cast<uint32_t>(high) << 16);
        return ok;
    }
    bool Text(std::u16string* text)
    {
        text->clear();
        // Running out of bytes before the closing zero returns false, with the characters read so
        // far left in text.
        for (uint16_t c = 0; U16(&c);) {
            if (c == 0) {
                return true;
            }
            text->push_back(static_cast<char16_t>(c));
        }
        return false;
    }
    // A field that is 0 (none), 0xFFFF and a number, or a text.
    bool NumberOrText(uint16_t* number, std::u16string* text)
    {
        uint16_t first = 0;
        if (!U16(&first)) {
            return false;
        }
        *number = 0;
        text->clear();
        if (first == 0) {
            return true;
        }
        if (first == 0xFFFF) {
            return U16(number);
        }
        // The unit just read was the text's first character, so it is given back for Text to read
        // again.
        at_ -= 2;
        return Text(text);
    }
    bool AlignTo4()
    {
        // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays.
        const size_t aligned = (at_ + 3) & ~static_cast<size_t>(3);
        if (aligned > size_) {
            return false;
        }
        at_ = aligned;
        return true;
    }
    bool Skip(size_t n)
    {
        if (size_ - at_ < n) {
            return false;
        }
        at_ += n;
        return true;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

bool ReadDialogTemplate(const uint8_t* bytes, size_t size, DialogTemplateContents* contents)
{
    Reader in(bytes, size);
    uint32_t extendedStyle = 0;
    uint16_t count = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t number = 0;
    std::u16string ignored;
    *contents = DialogTemplateContents{};
    // The order of the reads is the order of the fields, and the first failure stops the chain.
    // Position, extended style, menu and class are read only to get past them.
    if (!in.U32(&contents->style) || !in.U32(&extendedStyle) || !in.U16(&count) || !in.S16(&x) || !in.S16(&y) ||
        !in.S16(&contents->width) || !in.S16(&contents->height) || !in.NumberOrText(&number, &ignored) ||
        !in.NumberOrText(&number, &ignored) || !in.Text(&contents->caption)) {
        // A failure here or further down leaves *contents holding whatever was read before it.
        return false;
    }
    if ((contents->style & kSetFont) != 0 && (!in.U16(&number) || !in.Text(&ignored))) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        TemplateControl c;
        uint32_t style = 0;
        uint16_t extra = 0;
        std::u16string className;
        // A class given by name leaves windowClass at 0, as the name itself is not kept.
        if (!in.AlignTo4() || !in.U32(&style) || !in.U32(&extendedStyle) || !in.S16(&c.x) || !in.S16(&c.y) ||
            !in.S16(&c.width) || !in.S16(&c.height) || !in.U16(&c.id) || !in.NumberOrText(&c.windowClass, &className) ||
            !in.NumberOrText(&number, &c.text) || !in.U16(&extra) ||
            !in.Skip(extra >= 2 ? extra - 2u : 0u)) { // a count of creation data includes itself
            return false;
        }
        contents->controls.push_back(std::move(c));
    }
    return true;
}

namespace {

// The templates ModuleDialogTemplate has made, one per module and description.
std::map<std::pair<const void*, int32_t>, std::vector<uint8_t>>& MadeTemplates()
{
    // A map doesn't move its entries when others are added, so template addresses handed out
    // earlier stay valid.
    static std::map<std::pair<const void*, int32_t>, std::vector<uint8_t>> templates;
    return templates;
}

} // namespace

// The bytes belong to the map, which drops none of them, so the caller must not free the result.
// Asking again for the same module and id returns the same address without calling find; a failure
// isn't remembered and is tried afresh.
void* ModuleDialogTemplate(const void* module, int32_t descriptionId, DescriptionFinder find)
{
    const auto key = std::make_pair(module, descriptionId);
    if (const auto made = MadeTemplates().find(key); made != MadeTemplates().end()) {
        return made->second.data();
    }
    // The id is narrowed to 16 bits for find, so without this check 65537 would look up
    // description 1.
    if (descriptionId < 1 || descriptionId > 0xFFFF) {
        return nullptr;
    }
    ResourceData description;
    DescriptionElement dialog;
    if (!find(module, static_cast<uint16_t>(descriptionId), &description) ||
        !ParseDialogDescription(description.bytes, description.size, &dialog)) {
        return nullptr;
    }
    std::vector<uint8_t> bytes = BuildDialogTemplate(dialog);
    if (bytes.empty()) {
        return nullptr;
    }
    return MadeTemplates().emplace(key, std::move(bytes)).first->second.data();
}

const std::vector<uint8_t>* MadeDialogTemplate(const void* address)
{
    // Only the exact start of a template matches, not an address inside one.
    for (const auto& [key, bytes] : MadeTemplates()) {
        if (bytes.data() == address) {
            return &bytes;
        }
    }
    return nullptr;
}

} // namespace platform
