// The writer's guard against a kept record that reading a file could not have
// left: one damaged in the "CDLs" resource, or made up by a host. The host
// gives no way to learn a resource's size, so this is the only check such a
// record meets before the writer divides by its grid and sizes its buffer.
#pragma once

#include <cstdint>

#include "entry/StateRecord.h"
#include "format/TrailerCheck.h"
#include "format/TrailerRecord.h"

namespace cadrelune {

// True when the record's signature, sizes and frame count are ones the reader
// accepts,
// its grid fields are exactly what the grid derivation gives them, and its
// frames can be counted by the writer.
bool IsWritableRecord(const TrailerRecord& record);

// Sets result to resultBadParameters when the kept record is not writable.
// keptRecord must be set.
void CheckKeptRecord(StateRecord& state);

} // namespace cadrelune
