// The same window in plain Qt: ZARN's main window as stock Qt Widgets would make it (the same controls,
// captions, pictures and a live hh:mm:ss clock) with none of the program's own work behind it: no
// sound, tray, desktop settings or single-copy marker. What ZARN costs beyond this is its own doing.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

namespace {

// The pictures ZARN shows, from the same ready-made pixels the build renders for it.
QPixmap picture(const QString& name, int size)
{
    QFile file(QStringLiteral(":/pictures/%1-%2@1x.argb32").arg(name).arg(size));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    if (!file.open(QIODevice::ReadOnly) ||
        file.read(reinterpret_cast<char*>(image.bits()), image.sizeInBytes()) != image.sizeInBytes())
        return {};
    return QPixmap::fromImage(image);
}

QFont font(int pixels)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setBold(true);
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Plain Qt - Будильник"));
    window.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(picture(QStringLiteral("app-icon"), size));
    window.setWindowIcon(icon);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    window.setPalette(pal);
    window.setAutoFillBackground(true);

    const QString captions[2][3] = {{QStringLiteral("Час "), QStringLiteral("Мин"), QStringLiteral("Сек")},
                                    {QStringLiteral("Час"), QStringLiteral("Мин"), QStringLiteral("Сек")}};
    const int values[2][3] = {{11, 0, 0}, {16, 0, 0}};
    const QPixmap clockFace = picture(QStringLiteral("clock-face"), 32);
    for (int r = 0; r < 2; ++r) {
        const int y = 64 * r;
        auto* box = new QCheckBox(&window);
        box->setGeometry(16, y + 4, 17, 25);
        auto* image = new QLabel(&window);
        image->setGeometry(8, y + 31, 32, 32);
        image->setPixmap(clockFace);
        for (int i = 0; i < 3; ++i) {
            auto* caption = new QLabel(captions[r][i], &window);
            caption->setGeometry(64 + 64 * i, y + 8, 32, 16);
            caption->setFont(font(13));
            QPalette p = caption->palette();
            p.setColor(QPalette::WindowText, QColor(128, 0, 0));
            caption->setPalette(p);
            auto* field = new QSpinBox(&window);
            field->setGeometry(56 + 64 * i, y + 32, 50, 30);
            field->setFont(font(16));
            field->setRange(0, i == 0 ? 23 : 59);
            field->setValue(values[r][i]);
        }
    }
    auto button = [&](int x, int y, int size, const char* name, int pictureSize) {
        auto* b = new QPushButton(&window);
        b->setGeometry(x, y, size, size);
        b->setIcon(QIcon(picture(QString::fromLatin1(name), pictureSize)));
        b->setIconSize(QSize(pictureSize, pictureSize));
    };
    button(11, 137, 29, "eye", 18);
    button(139, 136, 30, "play", 26);
    button(171, 136, 30, "pause", 26);
    button(202, 136, 30, "note-pin", 22);

    // The clock where ZARN has its own, on the same grey, ticking at each second's start.
    auto* clock = new QLabel(&window);
    clock->setGeometry(56, 136, 82, 30);
    clock->setFont(font(15));
    clock->setAlignment(Qt::AlignCenter);
    clock->setAutoFillBackground(true);
    QPalette clockPalette = clock->palette();
    clockPalette.setColor(QPalette::Window, QColor(233, 233, 233));
    clockPalette.setColor(QPalette::WindowText, Qt::black);
    clock->setPalette(clockPalette);
    QTimer tick;
    tick.setSingleShot(true);
    tick.setTimerType(Qt::PreciseTimer);
    auto show = [&] {
        const QDateTime now = QDateTime::currentDateTime();
        clock->setText(now.toString(QStringLiteral("hh:mm:ss")));
        tick.start(1000 - now.time().msec());
    };
    QObject::connect(&tick, &QTimer::timeout, show);
    show();

    window.resize(241, 171); // ZARN's inside its frame
    window.show();
    return QApplication::exec();
}
