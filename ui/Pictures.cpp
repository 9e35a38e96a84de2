#include "Pictures.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace ui {

namespace {

// The build's rendering for this size and ratio: premultiplied ARGB32 pixels, row after row.
QPixmap readyMade(const QString& name, int size, int ratio)
{
    QFile file(QStringLiteral(":/pictures/%1-%2@%3x.argb32").arg(name).arg(size).arg(ratio));
    const int pixels = size * ratio;
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (!file.open(QIODevice::ReadOnly) || file.size() != image.sizeInBytes() ||
        file.read(reinterpret_cast<char*>(image.bits()), image.sizeInBytes()) != image.sizeInBytes())
        return {};
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(std::move(image));
}

} // namespace

QPixmap picture(const QString& name, int size, qreal ratio)
{
    if (ratio == 1.0 || ratio == 2.0) {
        QPixmap ready = readyMade(name, size, int(ratio));
        if (!ready.isNull())
            return ready;
    }
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/%1.svg").arg(name));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon pictureIcon(const QString& name, std::initializer_list<int> sizes, qreal ratio)
{
    QIcon icon;
    for (int s : sizes)
        icon.addPixmap(picture(name, s, ratio));
    return icon;
}

} // namespace ui
