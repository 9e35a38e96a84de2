#include "Fonts.h"

namespace controls {

QFont sansSerif(int pixelSize, bool bold)
{
    QFont font; // no family of its own: each widget takes the desktop's
    font.setPixelSize(pixelSize);
    if (bold)
        font.setBold(true);
    return font;
}

} // namespace controls
