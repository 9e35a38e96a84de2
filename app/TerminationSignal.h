#pragma once

namespace app {

// A session that ends sends SIGTERM (a terminal, SIGINT): the event loop then ends as it does when the
// main window closes, so every window and the player are torn down and the exit code is 0.
// Call once, after the application object exists.
void quitOnTerminationSignal();

} // namespace app
