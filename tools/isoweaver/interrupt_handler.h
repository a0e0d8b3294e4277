// Ctrl-C during a run: the first SIGINT raises the run's stop request, so the
// workers end by themselves and the partial mesh is kept; a second one aborts
// the process at once, removing the temporary file being written, if any.
#pragma once

namespace iw::cli {

// Installs the SIGINT handler; the previous one comes back with
// RestoreInterruptHandler.
void InstallInterruptHandler();
void RestoreInterruptHandler();

// True once a SIGINT has arrived since InstallInterruptHandler.
bool InterruptReceived();

// The temporary file a second SIGINT removes (null: none). The text must stay
// valid until it is unregistered.
void RegisterPendingFile(const char* path);

}  // namespace iw::cli
