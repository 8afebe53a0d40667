/*
 * Turns a resource's bytes into a tree of elements. ParseDialogDescription checks the prefix and
 * the closing zero, empties *root and hands the text between them to a Parser, whose methods share
 * one position that moves forward only. The first mismatch returns false through every level with
 * nothing retried, so a failed parse can leave *root partly filled.
 */
#include "platform/DialogDescription.h"

#include <string_view>

#include "platform/LocalisedText.h"

namespace platform {

// The first match wins when a name is repeated. The pointer leads into attributes and holds only
// until that vector changes.
const DescriptionAttribute* DescriptionElement::Attribute(const std::string& name) const
{
    for (const DescriptionAttribute& a : attributes) {
        if (a.name == name) {
            return &a;
        }
    }
    return nullptr;
}

namespace {

bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordPart(char c) { return IsWordStart(c) || IsDigit(c); }

// A recursive-descent reader over the text between the prefix and the zero.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool Description(DescriptionElement* root)
    {
        SkipBlanks();
        if (!Element(root, 1)) {
            return false;
        }
        SkipBlanks();
        // Anything but blanks after the root element makes the whole description malformed.
        return at_ == text_.size();
    }

private:
    bool Element(DescriptionElement* element, int depth)
    {
        // The root has depth 1, while elements_ counts across the whole tree: the 256th element is
        // still accepted and the 257th refused.
        if (depth > kMaxDescriptionDepth || ++elements_ > kMaxDescriptionElements) {
            return false;
        }
        if (!Word(&element->kind) || !Expect('(')) {
            return false;
        }
        // Empty brackets are allowed, but a comma must be followed by another attribute, so
        // "(a:b,)" is refused.
        if (!Peek(')')) {
            do {
                DescriptionAttribute attribute;
                if (!Attribute(&attribute)) {
                    return false;
                }
                element->attributes.push_back(std::move(attribute));
            } while (Accept(','));
        }
        if (!Expect(')')) {
            return false;
        }
        if (Accept(';')) {
            return true;
        }
        if (!Expect('{')) {
            return false;
        }
        element->hasBlock = true;
        while (!Accept('}')) {
            // Accept has already skipped the blanks, so standing at the end here means the brace
            // was never closed.
            if (at_ == text_.size()) {
                return false;
            }
            // The child is parsed in place. Deeper calls grow only the child's own vectors, so the
            // reference stays valid throughout.
            element->children.emplace_back();
            if (!Element(&element->children.back(), depth + 1)) {
                return false;
            }
        }
        return true;
    }

    bool Attribute(DescriptionAttribute* attribute)
    {
        if (!Word(&attribute->name) || !Expect(':')) {
            return false;
        }
        SkipBlanks();
        if (at_ == text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '\'') {
            attribute->quoted = true;
            return Quoted(&attribute->value);
        }
        if (c == '-' || IsDigit(c)) {
            return Number(&attribute->value);
        }
        return Word(&attribute->value);
    }

    bool Word(std::string* word)
    {
        SkipBlanks();
        if (at_ == text_.size() || !IsWordStart(text_[at_])) {
            return false;
        }
        const size_t start = at_;
        while (at_ < text_.size() && IsWordPart(text_[at_])) {
            ++at_;
        }
        word->assign(text_.substr(start, at_ - start));
        return true;
    }

    bool Number(std::string* number)
    {
        const size_t start = at_;
        if (text_[at_] == '-') {
            ++at_;
        }
        const size_t digits = at_;
        while (at_ < text_.size() && IsDigit(text_[at_])) {
            ++at_;
        }
        // Refuses a lone "-" and a number running into a word, such as "12ab". The digits are kept
        // as text, so no length of number can overflow.
        if (at_ == digits || (at_ < text_.size() && IsWordPart(text_[at_]))) {
            return false;
        }
        number->assign(text_.substr(start, at_ - start));
        return true;
    }

    bool Quoted(std::string* value)
    {
        // at_ is on the opening quote and there is no escape for a quote inside. With 'abc' at
        // position 0, close is 4, the value has 4 - 0 - 1 = 3 characters and reading goes on at 5.
        const size_t close = text_.find('\'', at_ + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        value->assign(text_.substr(at_ + 1, close - at_ - 1));
        at_ = close + 1;
        const std::u16string wide(value->begin(), value->end());
        return IsLocalisationKey(wide);
    }

    void SkipBlanks()
    {
        // A line break isn't a blank, so one between tokens fails the parse.
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    bool Peek(char c)
    {
        SkipBlanks();
        return at_ < text_.size() && text_[at_] == c;
    }

    bool Accept(char c)
    {
        if (!Peek(c)) {
            return false;
        }
        ++at_;
        return true;
    }

    bool Expect(char c) { return Accept(c); }

    std::string_view text_;
    size_t at_ = 0;
    size_t elements_ = 0;
};

} // namespace

bool ParseDialogDescription(const uint8_t* resource, size_t size, DescriptionElement* root)
{
    // The least size of 3 also keeps size - 3 below from wrapping round. Exactly 3 bytes give an
    // empty text, which then fails for want of an element.
    if (resource == nullptr || size < 3 || resource[0] != 0xFD || resource[1] != 0xFF) {
        return false;
    }
    // The text runs to the zero byte, which must be the resource's last.
    const std::string_view text(reinterpret_cast<const char*>(resource) + 2, size - 3);
    if (resource[size - 1] != 0 || text.find('\0') != std::string_view::npos) {
        return false;
    }
    *root = DescriptionElement{};
    return Parser(text).Description(root);
}

} // namespace platform
