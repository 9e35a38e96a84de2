// The pictures the build renders ahead must be the ones the program would render from its SVGs.
#include "ui/Pictures.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

// Checks ui::picture pixel by pixel against a fresh rendering of the same SVG resource. Qt Test
// runs readyMadeAsRendered once for each name and size row from its _data slot, at ratios 1 and 2,
// and there a raw pixel file must also exist. A separate slot covers the fractional ratio 1.5.
class PicturesTest : public QObject
{
    Q_OBJECT

private slots:
    void readyMadeAsRendered_data();
    void readyMadeAsRendered();
    void otherRatiosRenderTheSvg();
};

namespace {

QImage rendered(const QString& name, int size, qreal ratio)
{
    const int pixels = qRound(size * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the SVG leaves uncovered must be
    // cleared first.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/%1.svg").arg(name));
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // Set only after painting, so the painter worked in plain device pixels.
    image.setDevicePixelRatio(ratio);
    return image;
}

bool inked(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

} // namespace

void PicturesTest::readyMadeAsRendered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    const std::pair<const char*, int> shown[] = {
        {"app-icon", 16}, {"app-icon", 22},   {"app-icon", 24},    {"app-icon", 32}, {"app-icon", 48},
        {"app-icon", 64}, {"clock-face", 32}, {"alarm-clock", 32}, {"eye", 18},      {"play", 26},
        {"pause", 26},    {"note-pin", 22},   {"app-icon-24", 32}};
    for (const auto& [name, size] : shown)
        QTest::addRow("%s-%d", name, size) << QString::fromLatin1(name) << size;
}

void PicturesTest::readyMadeAsRendered()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    for (const int ratio : {1, 2}) {
        // Without its ready-made file the picture would be rendered from the SVG and equal all the same.
        const QFileInfo readyMade(
            QStringLiteral(":/pictures/%1-%2@%3x.argb32").arg(name).arg(size).arg(ratio));
        QVERIFY2(readyMade.exists(), qPrintable(readyMade.filePath()));
        // Four bytes per pixel and no header: size 18 at ratio 2 gives 36 * 36 * 4 = 5184 bytes.
        QCOMPARE(readyMade.size(), qint64(size) * ratio * size * ratio * 4);
        const QPixmap pixmap = ui::picture(name, size, ratio);
        QCOMPARE(pixmap.devicePixelRatio(), qreal(ratio));
        // QPixmap::size() counts device pixels, so 18 at ratio 2 is 36 by 36.
        QCOMPARE(pixmap.size(), QSize(size, size) * ratio);
        // Images of different formats never compare equal, so this takes the format rendered()
        // uses.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage expected = rendered(name, size, ratio);
        QVERIFY(inked(expected)); // a failed rendering on both sides would compare equal
        QCOMPARE(image, expected);
    }
}

void PicturesTest::otherRatiosRenderTheSvg()
{
    const QPixmap pixmap = ui::picture(QStringLiteral("clock-face"), 32, 1.5);
    // 32 * 1.5 = 48 exactly, so rounding plays no part here.
    QCOMPARE(pixmap.size(), QSize(48, 48));
    QCOMPARE(pixmap.devicePixelRatio(), 1.5);
    QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             rendered("clock-face", 32, 1.5));
}

QTEST_MAIN(PicturesTest)
#include "PicturesTest.moc"
