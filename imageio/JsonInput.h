// JSON the program reads from files it did not write (sheet data, timing
// sidecars): read whole within a byte limit, its nesting bounded before it is
// parsed, so that a file's cost follows its size and no input can make the
// parser or the document's destruction recurse deeply.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "format/TrailerCheck.h"

namespace imageio {

using InputJson = nlohmann::ordered_json;

// Objects and arrays inside one another: sheet data go four deep.
constexpr int kMostJsonNesting = 16;

// The values (objects, arrays, numbers, strings and the rest) sheet data of
// the most frames a save writes can hold: about twenty in each frame's entry,
// with room for the names an animation list repeats and for fields other
// tools add; and what a timing sidecar of as many frames holds.
constexpr int64_t kMostSheetValues = int64_t{cadrelune::kMostFramesWritten} * 32 + 4096;
constexpr int64_t kMostTimingValues = int64_t{cadrelune::kMostFramesWritten} * 4 + 4096;

// The file's JSON; throws FileError naming the file when it cannot be read
// (or is not a regular file), is larger than maxBytes, nests deeper than kMostJsonNesting, holds
// more than maxValues values (refused where the parse passes them, so that
// the document never grows past them) or is not JSON.
InputJson ReadJsonFile(const std::string& path, int64_t maxBytes, int64_t maxValues);

// A value as a message quotes it: its JSON, cut short.
std::string Shown(const InputJson& value);

// Small readers of a parsed document's members, each throwing FileError with
// "path: what is wrong" so that every refusal names the field.
class JsonFields {
public:
    explicit JsonFields(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    [[noreturn]] void Fail(const std::string& why) const;
    // member `name` of object `at` (called `where` in messages).
    const InputJson& Member(const InputJson& at, const std::string& where, const std::string& name) const;
    const InputJson* Optional(const InputJson& at, const std::string& name) const;
    int64_t Integer(const InputJson& value, const std::string& where, int64_t low, int64_t high) const;
    std::string Text(const InputJson& value, const std::string& where, size_t longest) const;
    bool Boolean(const InputJson& value, const std::string& where) const;

private:
    std::string path_;
};

} // namespace imageio
