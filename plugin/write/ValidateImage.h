// Whether the document the host holds still has the geometry that its kept
// trailer describes.
#pragma once

#include "entry/StateRecord.h"
#include "format/TrailerRecord.h"

namespace cadrelune {

// Sets result to resultImageChanged when the document no longer matches the
// kept record; otherwise leaves result as it was. keptRecord must be set.
void ValidateImage(StateRecord& state);

} // namespace cadrelune
