// Arbitrary bytes as a dialog description resource through the stand-in
// support library's parser and template builder.
//
// The parser reads nothing outside the bytes it is given. What it accepts
// stays within its limits, holds only localisation keys between quotes, and
// reads back the same when written out again in the description language; a
// template built from it reads back with one control per static text shown
// and the OK button.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzHost.h"
#include "platform/DialogDescription.h"
#include "platform/DialogTemplate.h"

namespace {

using fuzzing::Require;
using platform::DescriptionAttribute;
using platform::DescriptionElement;

// Counts the static texts that the template shows: those not held inside
// another static text, which shows only its own text.
void Measure(const DescriptionElement& e, int depth, bool insideText, int* deepest, size_t* elements, size_t* texts)
{
    *deepest = depth > *deepest ? depth : *deepest;
    ++*elements;
    const bool isText = e.kind == "static_text";
    *texts += isText && !insideText ? 1 : 0;
    for (const DescriptionAttribute& a : e.attributes) {
        if (a.quoted) {
            Require(a.value.compare(0, 4, "$$$/") == 0 && a.value.find('=') != std::string::npos,
                    "a quoted text that is not a localisation key was accepted");
        }
    }
    Require(e.hasBlock || e.children.empty(), "an element ended by ';' has children");
    for (const DescriptionElement& child : e.children) {
        Measure(child, depth + 1, insideText || isText, deepest, elements, texts);
    }
}

// The element in the description language, every token set apart by a blank.
void Write(const DescriptionElement& e, std::string* out)
{
    *out += e.kind + " (";
    for (size_t i = 0; i < e.attributes.size(); ++i) {
        const DescriptionAttribute& a = e.attributes[i];
        *out += (i == 0 ? " " : " , ") + a.name + " : " + (a.quoted ? "'" + a.value + "'" : a.value);
    }
    *out += " )";
    if (!e.hasBlock) {
        *out += " ;";
        return;
    }
    *out += " {";
    for (const DescriptionElement& child : e.children) {
        *out += " ";
        Write(child, out);
    }
    *out += " }";
}

bool Same(const DescriptionElement& a, const DescriptionElement& b)
{
    if (a.kind != b.kind || a.hasBlock != b.hasBlock || a.attributes.size() != b.attributes.size() ||
        a.children.size() != b.children.size()) {
        return false;
    }
    for (size_t i = 0; i < a.attributes.size(); ++i) {
        const DescriptionAttribute& x = a.attributes[i];
        const DescriptionAttribute& y = b.attributes[i];
        if (x.name != y.name || x.value != y.value || x.quoted != y.quoted) {
            return false;
        }
    }
    for (size_t i = 0; i < a.children.size(); ++i) {
        if (!Same(a.children[i], b.children[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that a read past it is seen.
    std::vector<uint8_t> resource(data, data + size);
    DescriptionElement root;
    const bool parsed = platform::ParseDialogDescription(resource.data(), resource.size(), &root);
    if (std::getenv("CADRELUNE_FUZZ_TRACE") != nullptr) {
        std::fprintf(stderr, "%s\n", parsed ? "parsed" : "refused");
    }
    if (!parsed) {
        return 0;
    }

    int deepest = 0;
    size_t elements = 0;
    size_t texts = 0;
    Measure(root, 1, false, &deepest, &elements, &texts);
    Require(deepest <= platform::kMaxDescriptionDepth, "a description deeper than the limit was accepted");
    Require(elements <= platform::kMaxDescriptionElements, "a description of too many elements was accepted");

    std::string text = "\xFD\xFF\t";
    Write(root, &text);
    text += '\0';
    const std::vector<uint8_t> again(text.begin(), text.end());
    DescriptionElement reread;
    Require(platform::ParseDialogDescription(again.data(), again.size(), &reread) && Same(root, reread),
            "a description does not read back the same when written out again");

    const std::vector<uint8_t> built = platform::BuildDialogTemplate(root);
    if (built.empty()) {
        return 0;
    }
    platform::DialogTemplateContents contents;
    Require(platform::ReadDialogTemplate(built.data(), built.size(), &contents), "a built template does not read back");
    Require(contents.controls.size() == texts + 1, "the template does not hold one control per static text and OK");
    return 0;
}
