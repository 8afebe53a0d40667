#include "imageio/JsonInput.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "imageio/FileError.h"
#include "util/InputFile.h"

namespace imageio {

namespace {

// The deepest nesting of objects and arrays, outside strings; a linear scan
// that allocates nothing.
int NestingOf(const std::string& text)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// nlohmann's own document builder, stopped once the values pass a limit.
// (Its parse callback could count them too, but costs time in the square of
// an array's length.)
class LimitedDocument : public nlohmann::json_sax<InputJson> {
public:
    LimitedDocument(InputJson& json, int64_t maxValues) : builder_(json, false), left_(maxValues) {}
    bool TooMany() const { return left_ < 0; }

    bool null() override { return Count() && builder_.null(); }
    bool boolean(bool b) override { return Count() && builder_.boolean(b); }
    bool number_integer(number_integer_t n) override { return Count() && builder_.number_integer(n); }
    bool number_unsigned(number_unsigned_t n) override { return Count() && builder_.number_unsigned(n); }
    bool number_float(number_float_t n, const string_t& s) override { return Count() && builder_.number_float(n, s); }
    bool string(string_t& s) override { return Count() && builder_.string(s); }
    bool binary(binary_t& b) override { return Count() && builder_.binary(b); }
    bool start_object(std::size_t n) override { return Count() && builder_.start_object(n); }
    bool key(string_t& s) override { return builder_.key(s); }
    bool end_object() override { return builder_.end_object(); }
    bool start_array(std::size_t n) override { return Count() && builder_.start_array(n); }
    bool end_array() override { return builder_.end_array(); }
    bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) override
    {
        return builder_.parse_error(at, token, e);
    }

private:
    bool Count() { return --left_ >= 0; }

    nlohmann::detail::json_sax_dom_parser<InputJson> builder_;
    int64_t left_;
};

} // namespace

std::string Shown(const InputJson& value)
{
    std::string text = value.dump();
    constexpr size_t kLongest = 40;
    return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
}

InputJson ReadJsonFile(const std::string& path, int64_t maxBytes, int64_t maxValues)
{
    util::InputFile input = util::OpenInputFile(path);
    if (!input.IsOpen()) {
        throw FileError(input.problem);
    }
    const util::UniqueFd fd = std::move(input.fd);
    std::string text;
    // One allocation of the file's size rather than a string that doubles.
    struct stat st {};
    if (fstat(fd.Get(), &st) == 0 && st.st_size > maxBytes) {
        throw FileError(path + ": larger than such data can be (" + std::to_string(maxBytes >> 10) + " KiB)");
    }
    text.reserve(static_cast<size_t>(st.st_size) + 1);
    char chunk[65536];
    ssize_t n = 0;
    while (static_cast<int64_t>(text.size()) <= maxBytes && (n = read(fd.Get(), chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    if (n < 0) {
        throw FileError("cannot read " + path + ": " + std::strerror(errno));
    }
    if (static_cast<int64_t>(text.size()) > maxBytes) {
        throw FileError(path + ": larger than such data can be (" + std::to_string(maxBytes >> 10) +
                                     " KiB)");
    }
    if (NestingOf(text) > kMostJsonNesting) {
        throw FileError(path + ": nested more than " + std::to_string(kMostJsonNesting) + " deep");
    }
    // Counted as the parser makes them: a file of millions of small values
    // stops at the limit instead of becoming a document of them all.
    InputJson json;
    LimitedDocument document(json, maxValues);
    const bool parsed = InputJson::sax_parse(text, &document);
    if (document.TooMany()) {
        throw FileError(path + ": holds more than the " + std::to_string(maxValues) + " values such data can hold");
    }
    if (!parsed) {
        throw FileError(path + ": not JSON");
    }
    return json;
}

void JsonFields::Fail(const std::string& why) const { throw FileError(path_ + ": " + why); }

const InputJson* JsonFields::Optional(const InputJson& at, const std::string& name) const
{
    if (!at.is_object()) {
        return nullptr;
    }
    const auto found = at.find(name);
    return found == at.end() ? nullptr : &*found;
}

const InputJson& JsonFields::Member(const InputJson& at, const std::string& where, const std::string& name) const
{
    if (!at.is_object()) {
        Fail(where + " is not an object");
    }
    const InputJson* value = Optional(at, name);
    if (value == nullptr) {
        Fail(where + " has no \"" + name + "\"");
    }
    return *value;
}

int64_t JsonFields::Integer(const InputJson& value, const std::string& where, int64_t low, int64_t high) const
{
    double number = 0;
    if (value.is_number_integer()) {
        number = static_cast<double>(value.get<int64_t>());
    } else if (value.is_number_float() && std::floor(value.get<double>()) == value.get<double>()) {
        number = value.get<double>();
    } else {
        Fail(where + " is " + Shown(value) + ", not a whole number");
    }
    if (!(number >= static_cast<double>(low) && number <= static_cast<double>(high))) {
        Fail(where + " is " + Shown(value) + ", not in " + std::to_string(low) + ".." + std::to_string(high));
    }
    return static_cast<int64_t>(number);
}

std::string JsonFields::Text(const InputJson& value, const std::string& where, size_t longest) const
{
    if (!value.is_string()) {
        Fail(where + " is not a string");
    }
    const std::string text = value.get<std::string>();
    if (text.size() > longest) {
        Fail(where + " is longer than " + std::to_string(longest) + " bytes");
    }
    return text;
}

bool JsonFields::Boolean(const InputJson& value, const std::string& where) const
{
    if (!value.is_boolean()) {
        Fail(where + " is " + Shown(value) + ", not true or false");
    }
    return value.get<bool>();
}

} // namespace imageio
