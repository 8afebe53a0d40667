// Ctrl-C (and termination, hang-up or a broken pipe): the first one asks the
// running transfer to stop (testCancel answers true) and the program to clean
// up and exit with 130; a second one removes the output in progress and exits
// at once.
#pragma once

#include <string>

namespace cli {

void InstallInterruptHandler();
bool Interrupted();
// The file a second Ctrl-C removes; empty for none.
void SetInterruptCleanupPath(const std::string& path);
// Helper processes, which an interrupt kills: their work is not wanted once the
// run is cancelled.
void RegisterChild(int pid);
void UnregisterChild(int pid);

} // namespace cli
