// The program's exit codes, and the failure that carries one to main.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

namespace cli {

// One code per cause, the same from every command.
enum ExitCode : int {
    kExitOk = 0,
    kExitPluginError = 1, // the plug-in or the program failed otherwise; the message says how
    kExitUsage = 2,       // the command line is wrong
    kExitRefused = 3,     // the image no longer matches its clip's geometry; the notice was shown
    kExitFile = 4,        // a file cannot be used: unreadable, unwritable, not a clip, or an unusable image
    kExitMemory = 5,      // out of memory; no partial output is left behind
    kExitCancelled = 130, // interrupted (Ctrl-C); partial output removed
};

// The text of --help's exit-code section and the README's.
inline const char* ExitCodeHelp()
{
    return "Exit codes (the same for every command):\n"
           "  0    done (a save may have warned about paint the clip cannot keep)\n"
           "  1    the plug-in or the program failed otherwise (the message says how)\n"
           "  2    the command line is wrong\n"
           "  3    save refused: the image's size or channels no longer match its clip (the notice)\n"
           "  4    a file cannot be used: missing, unreadable or unwritable, not a Cadrelune clip or a damaged\n"
           "       one, or an image that cannot be saved (no clip record, unsupported form)\n"
           "  5    out of memory (the program or the plug-in could not get the memory it needs); no partial\n"
           "       output is left behind\n"
           "  130  interrupted (Ctrl-C); no partial output is left behind\n";
}

class Failure : public std::runtime_error {
public:
    Failure(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// What an exception caught around image I/O is to the user: memory
// exhaustion keeps its own code and says so; a Failure keeps its own code;
// anything else is a file failure.
inline Failure FailureOf(const std::exception& e)
{
    // A container asked for more than the address space holds says so with
    // length_error: memory exhaustion all the same.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr || dynamic_cast<const std::length_error*>(&e) != nullptr) {
        return Failure(kExitMemory, "out of memory: the program could not get the memory for its image rows or "
                                    "buffers (for open and save, a smaller --image-memory may help); nothing was written");
    }
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) {
        return *failure;
    }
    return Failure(kExitFile, e.what());
}

} // namespace cli
