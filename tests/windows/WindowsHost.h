// What the Windows-only tests reach of the Windows test host.
#pragma once

#include <windows.h>

#include <string>

#include "hostlib/PluginModule.h"
#include "windows/WindowWatcher.h"

namespace scenarios {

HWND OwnerWindow();
WindowWatcher& Watcher();
hostlib::PluginModule& PluginModuleUnderTest();
const std::string& ShotDirectory();

} // namespace scenarios
