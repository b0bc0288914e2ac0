#pragma once
// An exit() on the main thread while its event loop runs (Qt's own, when the X connection breaks)
// would destroy the static objects under the windows, the model and the workers that still use
// them. While the guard is armed on a thread, an exit() there ends the process at once instead,
// with the status exit() was given, as a signal would: no static object is destroyed and no exit
// handler runs. Nothing on disk is left half written by it: every save is atomic.
namespace ostrilan::ExitGuard {

// Arms (true) or disarms (false) the guard for exits on the calling thread.
void arm(bool armed);

} // namespace ostrilan::ExitGuard
