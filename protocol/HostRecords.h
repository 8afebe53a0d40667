// The host's records and operation tables, laid out for a 32-bit little-endian
// machine. Every field the plug-in uses sits at the host's offset; every other
// byte belongs to the host and is declared as opaque padding that the plug-in
// never reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/CallingConvention.h"

static_assert(sizeof(void*) == 4, "the host's records are laid out for a 32-bit machine");

namespace cadrelune {

// A handle is the address of a 4-byte word holding the address of a block.
// The plug-in reads the word again in every call and never keeps the block.
using Handle = void**;

// Four signed 16-bit coordinates; bottom and right are exclusive.
struct Rect16 {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(Rect16) == 8);

// Host operations use the C calling convention.
using TestCancelProc = int32_t(CL_CDECL*)();                         // only the low 8 bits count
using ReportProgressProc = void(CL_CDECL*)(int32_t done, int32_t total);
using NewHandleProc = Handle(CL_CDECL*)(int32_t size);
using AdvanceTransferProc = int16_t(CL_CDECL*)();
using HostExtensionProc = int32_t(CL_CDECL*)(int32_t selector, void* data);

using AllocateBufferProc = int16_t(CL_CDECL*)(int32_t size, int32_t* bufferId);
using LockBufferProc = void*(CL_CDECL*)(int32_t bufferId, int32_t moveHigh);
using FreeBufferProc = void(CL_CDECL*)(int32_t bufferId);

using CountResourcesProc = int16_t(CL_CDECL*)(int32_t type);
using GetResourceProc = Handle(CL_CDECL*)(int32_t type, int32_t index);
using AddResourceProc = int16_t(CL_CDECL*)(int32_t type, Handle data);

struct BufferServices {
    void* hostEntry0; // never called
    AllocateBufferProc allocateBuffer;
    LockBufferProc lockBuffer;
    void* hostEntry12; // never called
    FreeBufferProc freeBuffer;
};
static_assert(offsetof(BufferServices, allocateBuffer) == 4);
static_assert(offsetof(BufferServices, lockBuffer) == 8);
static_assert(offsetof(BufferServices, freeBuffer) == 16);

struct ResourceServices {
    void* hostEntry0; // never called
    CountResourcesProc countResources;
    GetResourceProc getResource;
    void* hostEntry12; // never called
    AddResourceProc addResource;
};
static_assert(offsetof(ResourceServices, countResources) == 4);
static_assert(offsetof(ResourceServices, getResource) == 8);
static_assert(offsetof(ResourceServices, addResource) == 16);

// The record behind a windowInfo pointer: only its first word is the plug-in's
// business, the handle of the owner window.
struct WindowInfoRecord {
    void* ownerWindow;
};

struct HostParamBlock {
    uint8_t hostBytes0[4];
    TestCancelProc testCancel;         // 4
    ReportProgressProc reportProgress; // 8
    int32_t memoryReserve;             // 12
    int32_t estimateMinBytes;          // 16
    int32_t estimateMaxBytes;          // 20
    uint8_t hostBytes24[8];
    int32_t fileRef; // 32
    uint8_t hostBytes36[8];
    int16_t colourMode;     // 44
    int16_t imageRows;      // 46
    int16_t imageColumns;   // 48
    int16_t bitsPerChannel; // 50
    int16_t channelCount;   // 52
    uint8_t hostBytes54[2];
    int32_t horizontalResolution; // 56, 16.16 fixed point
    int32_t verticalResolution;   // 60, 16.16 fixed point
    uint8_t hostBytes64[768];
    void* pixelBuffer;    // 832
    Rect16 transferRect;  // 836
    int16_t firstChannel; // 844
    int16_t lastChannel;  // 846
    int16_t pixelStride;  // 848
    uint8_t hostBytes850[2];
    int32_t rowStride;     // 852
    int32_t channelStride; // 856
    uint8_t hostBytes860[40];
    HostExtensionProc hostExtension; // 900, may be null
    uint8_t hostBytes904[4];
    Handle keptRecord;       // 908
    NewHandleProc newHandle; // 912
    uint8_t hostBytes916[52];
    WindowInfoRecord* windowInfo;       // 968
    BufferServices* bufferServices;     // 972
    ResourceServices* resourceServices; // 976
    uint8_t hostBytes980[20];
    AdvanceTransferProc advanceTransfer; // 1000
    uint8_t hostBytes1004[28];
    void* servicesRoot; // 1032
    uint8_t hostBytes1036[100];
    int32_t queryKey;    // 1136
    int32_t queryAnswer; // 1140
    // The host's record may go on past this point; the plug-in never looks there.
};

static_assert(offsetof(HostParamBlock, testCancel) == 4);
static_assert(offsetof(HostParamBlock, reportProgress) == 8);
static_assert(offsetof(HostParamBlock, memoryReserve) == 12);
static_assert(offsetof(HostParamBlock, estimateMinBytes) == 16);
static_assert(offsetof(HostParamBlock, estimateMaxBytes) == 20);
static_assert(offsetof(HostParamBlock, fileRef) == 32);
static_assert(offsetof(HostParamBlock, colourMode) == 44);
static_assert(offsetof(HostParamBlock, imageRows) == 46);
static_assert(offsetof(HostParamBlock, imageColumns) == 48);
static_assert(offsetof(HostParamBlock, bitsPerChannel) == 50);
static_assert(offsetof(HostParamBlock, channelCount) == 52);
static_assert(offsetof(HostParamBlock, horizontalResolution) == 56);
static_assert(offsetof(HostParamBlock, verticalResolution) == 60);
static_assert(offsetof(HostParamBlock, pixelBuffer) == 832);
static_assert(offsetof(HostParamBlock, transferRect) == 836);
static_assert(offsetof(HostParamBlock, transferRect) + offsetof(Rect16, left) == 838);
static_assert(offsetof(HostParamBlock, transferRect) + offsetof(Rect16, bottom) == 840);
static_assert(offsetof(HostParamBlock, transferRect) + offsetof(Rect16, right) == 842);
static_assert(offsetof(HostParamBlock, firstChannel) == 844);
static_assert(offsetof(HostParamBlock, lastChannel) == 846);
static_assert(offsetof(HostParamBlock, pixelStride) == 848);
static_assert(offsetof(HostParamBlock, rowStride) == 852);
static_assert(offsetof(HostParamBlock, channelStride) == 856);
static_assert(offsetof(HostParamBlock, hostExtension) == 900);
static_assert(offsetof(HostParamBlock, keptRecord) == 908);
static_assert(offsetof(HostParamBlock, newHandle) == 912);
static_assert(offsetof(HostParamBlock, windowInfo) == 968);
static_assert(offsetof(HostParamBlock, bufferServices) == 972);
static_assert(offsetof(HostParamBlock, resourceServices) == 976);
static_assert(offsetof(HostParamBlock, advanceTransfer) == 1000);
static_assert(offsetof(HostParamBlock, servicesRoot) == 1032);
static_assert(offsetof(HostParamBlock, queryKey) == 1136);
static_assert(offsetof(HostParamBlock, queryAnswer) == 1140);
static_assert(sizeof(HostParamBlock) == 1144);

// Passed instead of the HostParamBlock with the about selector.
struct AboutParamBlock {
    WindowInfoRecord* windowInfo; // 0
    void* servicesRoot;           // 4
};
static_assert(offsetof(AboutParamBlock, windowInfo) == 0);
static_assert(offsetof(AboutParamBlock, servicesRoot) == 4);

// Host-extension selectors that carry the frame pitch.
enum HostExtensionSelector : int32_t {
    hostExtensionAvailability = 0,
    hostExtensionGetPitch = 12,
    hostExtensionSetPitch = 13,
};

// 72 pixels per inch in 16.16 fixed point.
constexpr int32_t kResolution72 = 0x480000;

} // namespace cadrelune
