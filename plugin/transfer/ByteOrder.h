// Big-endian field transfers at the file's current position, through _lread
// and _lwrite on fileRef. Each sets state.result only when it fails.
#pragma once

#include <cstdint>

#include "entry/StateRecord.h"

namespace cadrelune {

int16_t ReadBigEndian16(StateRecord& state);
int32_t ReadBigEndian32(StateRecord& state);
void ReadRawBytes(StateRecord& state, void* destination, uint16_t count);
void WriteBigEndian16(StateRecord& state, int16_t value);
void WriteBigEndian32(StateRecord& state, int32_t value);
void WriteRawBytes(StateRecord& state, const void* source, uint16_t count);

} // namespace cadrelune
