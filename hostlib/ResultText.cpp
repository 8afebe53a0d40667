#include "hostlib/ResultText.h"

#include "protocol/Selectors.h"
#include "protocol/HostErrors.h"

namespace hostlib {

namespace {

// One row of the table: name is the short label and text the explanation. Both point to string
// literals, so they stay valid for the whole run.
struct Entry {
    int16_t code;
    const char* name;
    const char* text;
};

using namespace cadrelune;

// The host's no-memory code and the plug-in's are one value: one row serves both.
constexpr Entry kEntries[] = {
    {resultOk, "resultOk", "no error"},
    {resultImageChanged, "resultImageChanged",
     "the image no longer matches its clip's geometry (size or number of channels changed)"},
    {resultReadShort, "resultReadShort", "the file gave fewer bytes than the plug-in asked for"},
    {resultWriteShort, "resultWriteShort", "the disk took fewer bytes than written at the end of the clip"},
    {resultNoMemory, "resultNoMemory", "out of memory: the host could not give a buffer or handle"},
    {resultCancelled, "resultCancelled", "cancelled"},
    {resultBadParameters, "resultBadParameters", "the plug-in refused the request"},
    {resultCannotRead, "resultCannotRead",
     "not a Cadrelune file: its last 36 bytes are not a trailer the plug-in accepts"},
    {resultNoDialogSupport, "resultNoDialogSupport", "the host's dialog support could not start"},
    {kFileErrorEndOfFile, "end of file", "the file ends early"},
    {kFileErrorPosition, "position error", "cannot move to a frame block in the file"},
    {kFileErrorIo, "I/O error", "input/output error"},
    {kFileErrorDiskFull, "disk full", "the disk is full"},
    {kHostErrorParameter, "host parameter error", "the host refused a transfer outside the document or the buffer"},
};
// If the two values ever differed, the host's code would have no row and would be shown as
// unknown; the build stops instead.
static_assert(int16_t{resultNoMemory} == int16_t{kHostErrorNoMemory}, "the plug-in passes MemError's code back");

// Searches from the top, so the first row wins if two share a code. The pointer leads into the
// constant table, and null means no row matches.
const Entry* Find(int16_t result)
{
    for (const Entry& e : kEntries) {
        if (e.code == result) {
            return &e;
        }
    }
    return nullptr;
}

} // namespace

// The fallback sentence leaves out the number; ResultName is the one that shows it.
std::string ResultText(int16_t result)
{
    const Entry* e = Find(result);
    return e != nullptr ? e->text : "an error this host does not know";
}

std::string ResultName(int16_t result)
{
    const Entry* e = Find(result);
    if (e == nullptr) {
        // With no row for code 77, for instance, the answer is "host error 77".
        return "host error " + std::to_string(result);
    }
    return std::string(e->name) + " (" + std::to_string(result) + ")";
}

} // namespace hostlib
