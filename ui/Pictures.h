#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <initializer_list>

namespace ui {

// The program's pictures by name (the SVG in resources/ without its suffix), square, `size` logical
// pixels for a screen of pixel ratio `ratio`. Ratios 1 and 2 come ready-made from the build; any other
// is rendered from the SVG.
QPixmap picture(const QString& name, int size, qreal ratio);
QIcon pictureIcon(const QString& name, std::initializer_list<int> sizes, qreal ratio);

} // namespace ui
