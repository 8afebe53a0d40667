// Handlers too small for a folder of their own.
#pragma once

#include "entry/StateRecord.h"

namespace cadrelune {

void Prepare(StateRecord& state);       // selectors 1, 5, 9, 13
void Finish(StateRecord& state);        // selectors 4, 16
void PropertyQuery(StateRecord& state); // selector 18

} // namespace cadrelune
