// Moving the trailer between the file and the kept record, and writing the
// tail of a file. Every routine reports only through state.result.
#pragma once

#include <cstdint>

#include "entry/StateRecord.h"

namespace cadrelune {

// Reads the trailer at the end of the file into the kept record, tests its
// signature, returns the file to its first byte and derives the grid.
void ReadTrailer(StateRecord& state);

// Writes the tail at the current file position: the zero run from the
// transfer buffer, then the kept record in file form.
void WriteTrailer(StateRecord& state);

// Makes a zeroed kept record when the host has none; answers result.
int16_t EnsureKeptRecord(StateRecord& state);

} // namespace cadrelune
