#include "Pictures.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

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
    // Qt's SVG image plugin, loaded only here, so that the usual ratios never map Qt Svg at all.
    QImageReader reader(QStringLiteral(":/%1.svg").arg(name));
    reader.setScaledSize(QSize(size, size) * ratio);
    QImage image = reader.read();
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(std::move(image));
}

QIcon pictureIcon(const QString& name, std::initializer_list<int> sizes, qreal ratio)
{
    QIcon icon;
    for (int s : sizes)
        icon.addPixmap(picture(name, s, ratio));
    return icon;
}

} // namespace ui
