#pragma once

#include <QFont>

namespace controls {

// The framework's "MS Sans Serif" at a pixel size: the desktop's own sans-serif family, followed when the
// desktop changes it, with only the size and the weight fixed.
QFont sansSerif(int pixelSize, bool bold = false);

} // namespace controls
