// Build-time helper: renders an SVG as the program would at run time (QSvgRenderer onto a transparent
// premultiplied ARGB32 image) and writes the raw pixels, so that the program only has to copy them.
//   render-picture SVG PIXELS OUTPUT
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: render-picture SVG PIXELS OUTPUT\n");
        return 2;
    }
    const int pixels = std::atoi(argv[2]);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || pixels <= 0) {
        std::fprintf(stderr, "render-picture: cannot render %s\n", argv[1]);
        return 1;
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char*>(image.constBits()),
                                                     image.sizeInBytes()) != image.sizeInBytes()) {
        std::fprintf(stderr, "render-picture: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
