#pragma once

class QString;
class QWidget;

namespace controls {

// A control's hint as the program shows it everywhere: once the pointer has rested on the control for
// half a second, for two and a half seconds, whatever the style's own tooltip timing is. A click puts it
// away. The hint is also the control's tooltip text.
void setHint(QWidget* control, const QString& hint);

} // namespace controls
