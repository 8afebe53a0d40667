// The clip file's checks and grid as the program's commands name them; they
// live in the host library, which the GIMP plug-in shares.
#pragma once

#include "hostlib/ClipFile.h"

namespace cli {

using cadrelune::TrailerRecord;
using hostlib::ClipFileProblem;
using hostlib::DeriveLayout;
using hostlib::ExtentProblem;
using hostlib::GridLayout;
using hostlib::HasTrailerSignature;
using hostlib::LayoutProblem;
using hostlib::ReadFileTrailer;
using hostlib::SaveRecordProblem;
using hostlib::TrailerDiagnosis;

} // namespace cli
