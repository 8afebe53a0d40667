// The done step of read continue: tells the host the frame pitch through the
// optional host extension.
#pragma once

#include "entry/StateRecord.h"

namespace cadrelune {

void SendFramePitch(StateRecord& state);

} // namespace cadrelune
