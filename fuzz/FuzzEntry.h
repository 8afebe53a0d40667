// The plug-in's entry point as the fuzz targets reach it: linked in from the
// static library, so that the fuzzer sees the plug-in's code.
#pragma once

#include "hostlib/Host.h"

namespace fuzzing {

hostlib::EntryPointFunction EntryPoint();

} // namespace fuzzing
