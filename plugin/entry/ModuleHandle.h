// The plug-in's one global value: its own module handle, written once at load
// and handed to the support library's string and dialog calls.
#pragma once

namespace cadrelune {

void* ModuleHandle();
void RecordModuleHandle(void* module);

} // namespace cadrelune
