// Saving a document: save-check start (6), estimate start (10), write start
// (14) and write continue (15).
#pragma once

#include "entry/StateRecord.h"

namespace cadrelune {

void SaveCheckStart(StateRecord& state);
void EstimateStart(StateRecord& state);
void WriteStart(StateRecord& state);
void WriteContinue(StateRecord& state);

} // namespace cadrelune
