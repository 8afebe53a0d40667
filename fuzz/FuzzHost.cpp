#include "fuzz/FuzzHost.h"
#include "fuzz/FuzzEntry.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

bool SizeOnlyDocument::Describe(int32_t columns, int32_t rows)
{
    // Zero is accepted; a negative size is refused and the previous size stays.
    if (columns < 0 || rows < 0) {
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    return true;
}

int16_t SizeOnlyDocument::Store(const transferbuffer::TransferLayout& /*layout*/, const uint8_t* /*buffer*/) { return 0; }

int16_t SizeOnlyDocument::Fetch(const transferbuffer::TransferLayout& /*layout*/, uint8_t* /*buffer*/) { return 0; }

MemoryFile::MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("clip", 0))
{
    Require(fd_ >= 0, "memfd_create failed");
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // empty input skips it.
        const ssize_t n = write(fd_, data + done, size - done);
        Require(n > 0, "cannot fill the in-memory file");
        done += static_cast<size_t>(n);
    }
    // Writing left the offset at the end, where a sequential read would find nothing.
    Require(lseek(fd_, 0, SEEK_SET) == 0, "cannot rewind the in-memory file");
}

MemoryFile::~MemoryFile() { close(fd_); }

DiscardFile::DiscardFile() : fd_(open("/dev/null", O_WRONLY))
{
    Require(fd_ >= 0, "cannot open /dev/null");
}

DiscardFile::~DiscardFile() { close(fd_); }

void PrepareHost(hostlib::Host& host, hostlib::Document& document, int32_t maxBufferBytes)
{
    host.options.recordCalls = false;
    host.options.recordTransfers = false;
    host.options.maxBufferBytes = maxBufferBytes;
    host.SetDocument(&document);
}

void FinishAgainIfFinishFailed(hostlib::Host& host, int16_t finishSelector)
{
    // Faults are cleared first so that they cannot stop the repeated call as well.
    if (host.FailedSelector() == finishSelector) {
        host.ClearFaults();
        host.Call(finishSelector);
    }
}

void RequireCleanHost(const hostlib::Host& host)
{
    // Every violation is printed before the check below aborts, so the log holds the full list.
    for (const std::string& v : host.Violations()) {
        std::fprintf(stderr, "host contract: %s\n", v.c_str());
    }
    Require(host.Violations().empty(), "the plug-in broke the host contract");
    Require(host.LiveBuffers() == 0, "a buffer is still allocated after finish");
    // Totals are compared, not order: five entry calls need five starts and five ends.
    Require(host.Count("InitializePIExpressDialogs") == host.Count("ENTRYPOINT1") &&
                host.Count("DeinitializePIExpressDialogs") == host.Count("ENTRYPOINT1"),
            "dialog support is not started and ended once per call");
}

void Trace(const hostlib::Host& host, int16_t result)
{
    // Only the variable's presence counts; an empty value also turns tracing on.
    if (std::getenv("CADRELUNE_FUZZ_TRACE") == nullptr) {
        return;
    }
    std::fprintf(stderr, "result %d, stopped at selector %d;", result, host.FailedSelector());
    for (const char* name : {"ENTRYPOINT1", "newHandle", "addResource", "allocateBuffer", "SetFPos", "FSRead",
                             "FSWrite", "_lread", "_lwrite", "advanceTransfer", "reportProgress", "freeBuffer"}) {
        std::fprintf(stderr, " %s %lld", name, static_cast<long long>(host.Count(name)));
    }
    std::fprintf(stderr, "\n");
}

void Require(bool condition, const char* message)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", message);
        // abort cannot be caught by a target's exception handler and, unlike assert, still works
        // when NDEBUG is defined.
        std::abort();
    }
}

} // namespace fuzzing

extern "C" void ENTRYPOINT1(int16_t selector, void* paramBlock, cadrelune::Handle* dataWord, int16_t* resultWord);

namespace fuzzing {

hostlib::EntryPointFunction EntryPoint() { return &ENTRYPOINT1; }

} // namespace fuzzing
