#include "cli/HostSession.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <unistd.h>

#include "hostlib/ClipFile.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "protocol/FourCC.h"
#include "protocol/Selectors.h"
#include "hostlib/ResultText.h"
#include "imageio/WorkerThreads.h"
#include "util/SideBySide.h"

namespace cli {

namespace {

// Arguments that are addresses, printed in hexadecimal: (call, position).
bool IsAddressArgument(const std::string& name, size_t index)
{
    static const std::set<std::pair<std::string, size_t>> addresses = {
        {"FSRead", 2}, {"FSWrite", 2}, {"_lread", 1}, {"_lwrite", 1}, {"hostExtension", 1},
        {"addResource", 1}, {"InitializePIExpressDialogs", 0}, {"DeinitializePIExpressDialogs", 0},
        {"PIZLoadString", 0}, {"PIZLoadString", 2}, {"PIDMWinExpressDialog", 0}, {"MessageBoxA", 0},
        {"MessageBoxA", 1}, {"MessageBoxA", 2}, {"DialogBoxIndirectParamA", 0},
        {"DialogBoxIndirectParamA", 1}, {"DialogBoxIndirectParamA", 2}, {"DialogBoxIndirectParamA", 3},
    };
    // Positions count from zero and are marked one by one: FSRead prints argument 2 in hexadecimal
    // but arguments 0 and 1 in decimal.
    return addresses.count({name, index}) != 0;
}

bool IsResourceCall(const std::string& name)
{
    return name == "countResources" || name == "getResource" || name == "addResource";
}

// Takes the high byte first, so 0x43444C73 gives "CDLs". An unprintable byte becomes '?', which
// keeps the text at four characters.
std::string FourCharacters(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text.push_back(c >= 32 && c < 127 ? c : '?');
    }
    return text;
}

} // namespace

std::string FindPlugin(const std::string& named)
{
    // A named path is returned unchecked; if nothing is there, loading it is what fails.
    if (!named.empty()) {
        return named;
    }
    // A variable set to empty text counts as unset.
    const char* fromEnvironment = std::getenv(kPluginVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    // Beside the program in a build folder; in its installed place from an
    // installed program, wherever the tree was installed to.
    const std::string directory = hostlib::ExecutableDirectory();
    // The names are joined on directly, so the directory must already end in a slash.
    const std::string candidates[] = {directory + "Cadrelune.so", directory + CADRELUNE_PLUGIN_FROM_PROGRAM};
    for (const std::string& candidate : candidates) {
        // Existence alone decides: a file that exists but will not load is still chosen, and the
        // next candidate is not tried.
        if (access(candidate.c_str(), F_OK) == 0) {
            return candidate;
        }
    }
    throw Failure(kExitPluginError, "cannot find the plug-in: neither " + candidates[0] + " nor " + candidates[1] +
                                        " exists; name it with --plugin PATH or the environment variable " +
                                        kPluginVariable);
}

namespace {

// A new buffer's pattern, in slices on every usable core when the buffer is
// large: a frame block of the 2.1 GB clip's (400 MiB) takes 100,000 fresh
// pages, which the kernel gives out and clears a good deal faster on many
// cores than on one.
void FillOnEveryCore(uint8_t* bytes, size_t count, uint8_t value)
{
    constexpr size_t kSliceBytes = size_t{16} << 20;
    const size_t slices = std::min<size_t>(static_cast<size_t>(imageio::WorkerCount(0)), count / kSliceBytes);
    if (slices < 2) {
        std::fill(bytes, bytes + count, value);
        return;
    }
    util::SideBySide(slices, [=](size_t i) {
        std::fill(bytes + count / slices * i, i + 1 == slices ? bytes + count : bytes + count / slices * (i + 1),
                  value);
    });
}

} // namespace

HostSession::HostSession(const SessionOptions& options, const std::string& progressLabel)
    : options_(options), progress_(progressLabel, ProgressWanted() && !options.trace)
{
    const std::string path = FindPlugin(options_.pluginPath);
    if (!module_.Load(path)) {
        throw Failure(kExitPluginError, "cannot load the plug-in " + path + ": " + module_.Error() +
                                            "; name another with --plugin PATH or " + kPluginVariable);
    }
    host_ = std::make_unique<hostlib::Host>(module_.EntryPoint());
    hostlib::Host& host = *host_;
    // Whole clips go through: keep counts, not records.
    host.options.recordCalls = false;
    host.options.recordTransfers = false;
    // A new document has no frame pitch until the plug-in sends one.
    host.options.extensionPitch = {0, 0};
    if (options_.maxBuffer >= 0) {
        host.options.maxBufferBytes = static_cast<int32_t>(std::min<int64_t>(options_.maxBuffer, INT32_MAX));
    }
    host.options.fillBuffer = FillOnEveryCore;
    host.options.cancelAnswer = [] { return Interrupted() ? 1 : 0; };
    host.options.onProgress = [this](int32_t done, int32_t total) {
        lastDone_ = done;
        progress_.Update(done, total);
    };
    host.options.onCall = [this](const hostlib::CallRecord& call) {
        if (call.name == "allocateBuffer" && !call.args.empty()) {
            lastAllocation_ = call.args[0];
        }
        if (options_.trace) {
            Trace(call);
        }
    };
    if (options_.trace) {
        host.options.onEntryReturn = [](int16_t selector, int16_t result) {
            std::fprintf(stderr, "trace:   ENTRYPOINT1 %s -> %s\n", SelectorName(selector).c_str(),
                         hostlib::ResultName(result).c_str());
        };
    }
}

void HostSession::Trace(const hostlib::CallRecord& call) const
{
    if (call.name == "ENTRYPOINT1") {
        std::fprintf(stderr, "trace: ENTRYPOINT1(selector %d: %s)\n", static_cast<int>(call.args.at(0)),
                     SelectorName(static_cast<int16_t>(call.args.at(0))).c_str());
        return;
    }
    std::string line = "trace:   " + call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        char text[32];
        if (i == 0 && IsResourceCall(call.name)) {
            std::snprintf(text, sizeof text, "'%s'", FourCharacters(static_cast<uint32_t>(call.args[i])).c_str());
        } else if (IsAddressArgument(call.name, i)) {
            // Keeps the low 32 bits, so 0x7F1234567890 prints as 0x34567890.
            std::snprintf(text, sizeof text, "0x%08" PRIx64, static_cast<uint64_t>(call.args[i]) & 0xFFFFFFFFu);
        } else {
            std::snprintf(text, sizeof text, "%" PRId64, call.args[i]);
        }
        line += (i ? ", " : "") + std::string(text);
    }
    line += ")\n";
    std::fputs(line.c_str(), stderr);
}

ResultContext HostSession::Context(const std::string& file, int16_t selector) const
{
    ResultContext c;
    c.file = file;
    c.selector = selector;
    c.framesDone = lastDone_;
    c.lastAllocation = lastAllocation_;
    c.maxBuffer = options_.maxBuffer;
    c.trace = options_.trace;
    if (selector == cadrelune::selectorReadStart) {
        c.trailerProblem = hostlib::TrailerDiagnosis(file);
    }
    return c;
}

imageio::RecordBytes DocumentRecord(hostlib::Host& host)
{
    imageio::RecordBytes bytes{};
    const auto& resources = host.Resources(cadrelune::kTrailerResourceType);
    if (!resources.empty() && host.HandleSize(resources.back()) >= bytes.size()) {
        const std::vector<uint8_t> kept = host.HandleBytes(resources.back(), bytes.size());
        std::copy(kept.begin(), kept.end(), bytes.begin());
    }
    return bytes;
}

void HostSession::CheckContract() const
{
    const auto& violations = host_->Violations();
    if (violations.empty()) {
        return;
    }
    // Gathers the violations into one failure, a line for each, rather than stopping at the first.
    std::string text = "the plug-in broke the host contract:";
    for (const std::string& v : violations) {
        text += "\n  " + v;
    }
    throw Failure(kExitPluginError, text);
}

} // namespace cli
