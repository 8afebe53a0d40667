// What a selector's result code means to the person at the command line.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The selector's name, e.g. "read start".
std::string SelectorName(int16_t selector);

// What the program knows about the operation that failed.
struct ResultContext {
    std::string file;           // the clip being read, or the clip being written
    int16_t selector = 0;       // the selector that failed
    int64_t framesDone = -1;    // the last progress the plug-in reported
    int64_t lastAllocation = 0; // the last buffer size asked of allocateBuffer
    int64_t maxBuffer = -1;     // --max-buffer, or -1
    std::string trailerProblem; // why the clip's trailer is refused, when known
    bool trace = false;         // --trace: the result code and the step that returned it are said too
};


// One line naming the file and the cause: the cause's words from the hosts'
// table, with what the program knows added.
std::string ExplainResult(int16_t result, const ResultContext& context);

// The program's exit code for a result that ends a run, by cause, the same
// from every command: out of memory is kExitMemory; a file that cannot be used
// (not a clip, truncated, unreadable or unwritable, an image with no usable
// record) kExitFile; a refused save kExitRefused; a cancel kExitCancelled;
// anything else kExitPluginError. The selector tells a missing record in the
// save check from other bad parameters; -1 when it is not known.
int ExitCodeOf(int16_t result, int16_t selector = -1);

} // namespace cli
