#pragma once

#include "protocol/HostRecords.h"

namespace cadrelune {

// Shows the about box built from the about dialog's description, owned by the
// window that the about record names. Returns when the user has closed it.
void ShowAboutBox(const AboutParamBlock& about);

} // namespace cadrelune
