// The plug-in's state from one host call to the next. The host keeps its
// handle in the data word; every field but block and result keeps its value
// between calls until a handler changes it.
#pragma once

#include <cstdint>

#include "protocol/HostRecords.h"

namespace cadrelune {

// The next step of an open, as readState holds it.
enum ReadStep : int16_t {
    stepCell = 0,
    stepGapBand = 1,
    stepDone = 2,
};

struct StateRecord {
    void* block;            // the HostParamBlock, or the AboutParamBlock with selector 0
    int16_t result;         // result of the current selector
    int32_t bufferId;       // buffer from allocateBuffer; 0 when there is none
    int16_t readState;      // next read step, a ReadStep
    int16_t framesWritten;  // frames whose whole block is in the file
    int32_t bufferBytes;    // size of the transfer buffer
    int16_t bandsLeft;      // grid rows still to deliver
    int16_t cellsLeftInBand;// cells still to deliver in the current grid row
    Rect16 cellRect;        // reading: the next cell; writing: bottom is blockBottom
    int16_t horizontalPitch;// frameWidth + columnGap
    int16_t verticalPitch;  // frameHeight + separatorRows
    int16_t chunkRows;      // rows per write transfer

    HostParamBlock& host() const { return *static_cast<HostParamBlock*>(block); }
    AboutParamBlock& about() const { return *static_cast<AboutParamBlock*>(block); }
};

// Readable name for the bottom of cellRect while writing.
inline int16_t& BlockBottom(StateRecord& state) { return state.cellRect.bottom; }

} // namespace cadrelune
