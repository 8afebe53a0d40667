#pragma once

#include <cstdint>

#include "entry/StateRecord.h"

namespace cadrelune {

// Shows the plug-in's one notice, text messageId and the notice caption, owned by
// the host's window. Returns when the user has closed it.
void ShowErrorNotice(const StateRecord& state, int16_t messageId);

} // namespace cadrelune
