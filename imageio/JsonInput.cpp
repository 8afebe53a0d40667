#include "imageio/JsonInput.h"

#include <cerrno>
#include <cmath>
#include <cstring>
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

} // namespace

std::string Shown(const InputJson& value)
{
    std::string text = value.dump();
    constexpr size_t kLongest = 40;
    return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
}

InputJson ReadJsonFile(const std::string& path, int64_t maxBytes)
{
    util::InputFile input = util::OpenInputFile(path);
    if (!input.IsOpen()) {
        throw FileError(input.problem);
    }
    const util::UniqueFd fd = std::move(input.fd);
    std::string text;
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
    InputJson json = InputJson::parse(text, nullptr, false);
    if (json.is_discarded()) {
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
