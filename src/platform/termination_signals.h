// The session asks a desktop program to end with SIGTERM (logging out, the session's service
// manager stopping it, `kill`), a terminal with SIGINT or SIGHUP. Each ends the event loop the
// ordinary way, so the program's own ending runs: transfers cancelled, the desktop hooks
// removed, the one-instance socket taken away. A second signal ends the program at once.
#pragma once

namespace velvo::platform {

// Call once, with the application object made and before its event loop runs.
void quitEventLoopOnTerminationSignals();

} // namespace velvo::platform
