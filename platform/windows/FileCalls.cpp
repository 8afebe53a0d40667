// The support library's file calls on Windows. fileRef is the HFILE that the
// plug-in also hands to _lread and _lwrite, so every call here goes through
// the same HFILE calls (_llseek, _lread, _lwrite): one file handle, one file
// position, whichever side moves it.

#include <windows.h>

#include <cstdint>

#include "platform/CallObserver.h"

namespace {

using platform::InterceptCall;

int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

HFILE AsFile(int32_t fileRef) { return static_cast<HFILE>(fileRef); }

// A full disk or an exhausted quota is the disk-full code, so that the host
// can tell the user what to free; anything else is a plain I/O error.
int32_t WriteErrorCode(DWORD error)
{
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return cadrelune::kFileErrorDiskFull;
    default:
        return cadrelune::kFileErrorIo;
    }
}

} // namespace

extern "C" {

int32_t __cdecl SetFPos(int32_t fileRef, int32_t mode, int32_t offset)
{
    int64_t answer = 0;
    if (InterceptCall("SetFPos", {fileRef, mode, offset}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    int origin = 0;
    switch (mode) {
    case 0: origin = FILE_BEGIN; break;
    case 1: origin = FILE_CURRENT; break;
    case 2: origin = FILE_END; break;
    default: return cadrelune::kFileErrorPosition;
    }
    if (_llseek(AsFile(fileRef), offset, origin) == HFILE_ERROR) {
        return cadrelune::kFileErrorPosition;
    }
    return 0;
}

int32_t __cdecl FSRead(int32_t fileRef, int32_t* count, void* buffer)
{
    int64_t answer = 0;
    if (InterceptCall("FSRead", {fileRef, *count, Address(buffer)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    if (*count < 0) {
        return cadrelune::kFileErrorIo;
    }
    const UINT asked = static_cast<UINT>(*count);
    const UINT got = _lread(AsFile(fileRef), buffer, asked);
    if (got == static_cast<UINT>(HFILE_ERROR)) {
        *count = 0;
        return cadrelune::kFileErrorIo;
    }
    *count = static_cast<int32_t>(got);
    // A support library answers end-of-file when fewer bytes remain than asked.
    return got < asked ? cadrelune::kFileErrorEndOfFile : 0;
}

int32_t __cdecl FSWrite(int32_t fileRef, int32_t* count, const void* buffer)
{
    int64_t answer = 0;
    if (InterceptCall("FSWrite", {fileRef, *count, Address(buffer)}, &answer)) {
        return static_cast<int32_t>(answer);
    }
    if (*count < 0) {
        return cadrelune::kFileErrorIo;
    }
    const UINT asked = static_cast<UINT>(*count);
    if (asked == 0) {
        return 0; // _lwrite of no bytes would cut the file off at the position
    }
    const UINT done = _lwrite(AsFile(fileRef), static_cast<LPCCH>(buffer), asked);
    if (done == static_cast<UINT>(HFILE_ERROR)) {
        *count = 0;
        return WriteErrorCode(GetLastError());
    }
    *count = static_cast<int32_t>(done);
    return done < asked ? cadrelune::kFileErrorDiskFull : 0;
}

} // extern "C"
