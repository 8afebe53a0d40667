#pragma once

#include <cstdint>

#include "entry/StateRecord.h"

namespace cadrelune {

// Sets block and result, runs the selector's handler and writes result to the
// host's result word.
void Dispatch(int16_t selector, void* paramBlock, StateRecord& state, int16_t* resultWord);

} // namespace cadrelune
