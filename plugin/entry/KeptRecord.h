// The clip's record as the host keeps it with the document, behind the
// parameter block's keptRecord handle.
#pragma once

#include "format/TrailerRecord.h"
#include "protocol/HostRecords.h"

namespace cadrelune {

// The caller has made sure that keptRecord is not null.
inline TrailerRecord& KeptRecord(const HostParamBlock& host) { return *static_cast<TrailerRecord*>(*host.keptRecord); }

} // namespace cadrelune
