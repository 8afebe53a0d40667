// Opening a clip: read start (selector 2) and read continue (selector 3).
#pragma once

#include "entry/StateRecord.h"

namespace cadrelune {

void ReadStart(StateRecord& state);
void ReadContinue(StateRecord& state);

} // namespace cadrelune
