#pragma once

namespace platform {

// Qt 6.11's accessibility bridge warns on stderr each time an assistive tool asks the program for the
// address of a bus of its own (GetApplicationBusAddress, which libatspi 2.62 asks every application),
// a call the bridge rightly leaves unanswered. That warning is kept off stderr; every other message
// passes unchanged. Call before the application object exists.
void quietAccessibilityBridge();

} // namespace platform
