#include "About.h"

#include "Parts.h"
#include "Pictures.h"
#include "controls/Fonts.h"
#include "controls/Hint.h"
#include "desktop/WindowHints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace ui {

namespace {

// One-pixel 3D frame: the top and left edges in one colour, the right and bottom edges in the other.
void drawFrame3D(QPainter& painter, QRect& rect, const QColor& topLeft, const QColor& bottomRight)
{
    painter.setPen(topLeft);
    painter.drawLine(rect.left(), rect.top(), rect.right() - 1, rect.top());
    painter.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom() - 1);
    painter.setPen(bottomRight);
    painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    rect.adjust(1, 1, -1, -1);
}

// A panel with a lowered outer and a raised inner bevel; it shows the box's background through.
class BevelPanel : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QRect r = rect();
        drawFrame3D(painter, r, palette().color(QPalette::Dark), palette().color(QPalette::Light));
        drawFrame3D(painter, r, palette().color(QPalette::Light), palette().color(QPalette::Dark));
    }
};

// An etched line along the top edge: a shadow row with a highlight row under it.
class EtchedLine : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

// A label whose text casts a one-pixel highlight shadow to the right and below.
class ShadowLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect r = contentsRect().adjusted(0, 0, -1, -1);
        const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(r.translated(1, 1), flags, text());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(r, flags, text());
    }
};

// A label as large as its text, keeping its left edge. The layout was drawn for a narrower font than
// most desktops use: a text that would run past the panel's bevel is condensed until it fits.
class FitLabel : public QLabel
{
public:
    using QLabel::QLabel;

    void fit()
    {
        if (m_fitting)
            return;
        m_fitting = true;
        setFont(QFont()); // the box's font as it is, without an earlier condensing
        adjustSize();
        const int room = parentWidget() ? parentWidget()->width() - kPanelInset - x() : width();
        for (int stretch = 100 * room / qMax(1, width()); width() > room && stretch >= kLeastStretch;
             stretch -= 2) {
            QFont condensed;
            condensed.setStretch(stretch);
            setFont(condensed);
            adjustSize();
        }
        m_fitting = false;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            fit();
    }

private:
    static constexpr int kPanelInset = 4; // two bevels and a gap
    static constexpr int kLeastStretch = 50;
    bool m_fitting = false;
};

template <typename Label = QLabel>
Label* makeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment)
{
    auto* label = new Label(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setForegroundRole(
        QPalette::WindowText); // on the button face it would take the button's text colour
    return label;
}

// Names a part and puts it in its place.
template <class Widget> Widget* placed(Widget* widget, const char* name, const QRect& place)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    return widget;
}

template <class Widget> using BoxPart = Part<TAboutBox, Widget>;
#define BOX_PART(member) ZARN_PART(TAboutBox, member)

// The panel's texts above the etched line, each as large as its text from its corner.
struct FittedText
{
    BoxPart<QLabel> label;
    QPoint corner;
    Qt::Alignment alignment;
    const char* text = nullptr;
};

const FittedText fittedTexts[] = {
    {BOX_PART(Label3),
     {93, 28},
     Qt::AlignHCenter,
     "Возможность установить два\n"
     "времени для срабатывания \n"
     "будильника. Сигнал будильника -\n"
     "MP3-файл под именем Default.mp3"},
    {BOX_PART(Label1), {13, 76}, Qt::AlignLeft, " Version 1.03"},
    {BOX_PART(Label2), {13, 95}, Qt::AlignLeft, "© The ZARN Alarm developers"},
};

// The contact lines below the etched line, each centred in a place of its own.
struct ContactText
{
    BoxPart<QLabel> label;
    QRect place;
    bool wordWrap = false;
    const char* text = nullptr;
};

const ContactText contactTexts[] = {
    {BOX_PART(Label4), {16, 128, 250, 13}, false, "Contact points are: "},
    {BOX_PART(Label5), {16, 147, 250, 13}, false, "WWW: https://zarn-alarm.example.org"},
    {BOX_PART(Label6), {8, 164, 250, 13}, true, "E-Mail: team@zarn-alarm.example.org"},
};

#undef BOX_PART

} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(298, 225);
    setSizeGripEnabled(false);

    OKButton = placed(new QPushButton(QStringLiteral("OK"), this), "OKButton", {111, 196, 75, 25});
    OKButton->setDefault(true);
    OKButton->installEventFilter(this);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
    OKButton->setAccessibleDescription(QStringLiteral("Closes the About box"));

    Panel2 = placed(new BevelPanel(this), "Panel2", {8, 8, 281, 185});

    WebLabel = makeLabel<ShadowLabel>(Panel2, "WebLabel", QStringLiteral("ZARN-Alarm"), Qt::AlignHCenter);
    WebLabel->setWordWrap(true);
    WebLabel->setGeometry(88, 10, 185, 15);
    controls::setHint(WebLabel, QStringLiteral("RX Library Web Site"));

    AppIcon = placed(new QLabel(Panel2), "AppIcon", {12, 8, 32, 32});
    AppIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    controls::setHint(AppIcon, QStringLiteral("Click twice here!"));
    AppIcon->setAccessibleName(QStringLiteral("ZARN-Alarm icon"));

    std::vector<FitLabel*> fitted;
    for (const FittedText& t : fittedTexts) {
        auto* label = makeLabel<FitLabel>(Panel2, t.label.name, QString::fromUtf8(t.text), t.alignment);
        label->move(t.corner);
        this->*t.label.member = label;
        fitted.push_back(label);
    }

    Bevel1 = placed(new EtchedLine(Panel2), "Bevel1", {5, 120, 271, 2});

    for (const ContactText& t : contactTexts) {
        QLabel* label = makeLabel(Panel2, t.label.name, QString::fromUtf8(t.text), Qt::AlignHCenter);
        if (t.wordWrap)
            label->setWordWrap(true);
        label->setGeometry(t.place);
        this->*t.label.member = label;
    }

    // Only the size and the weight are fixed: the family and the colours follow the desktop's.
    setFont(controls::sansSerif(11));
    WebLabel->setFont(controls::sansSerif(11, true));
    setBackgroundRole(QPalette::Button);
    for (FitLabel* label : fitted)
        label->fit();

    loadIcon();

    auto* modalBoxes = new desktop::ModalBoxWatch(this);
    connect(modalBoxes, &desktop::ModalBoxWatch::changed, this, [this](bool open) {
        m_modalBoxOpen = open;
        updateLayer(QGuiApplication::applicationState());
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TAboutBox::updateLayer);
}

bool TAboutBox::onScreen() const
{
    return isVisible() && !isMinimized() && placedOnAScreen();
}

bool TAboutBox::placedOnAScreen() const
{
    const QRect frame = frameGeometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&frame](const QScreen* screen) { return screen->geometry().intersects(frame); });
}

void TAboutBox::showBox()
{
    if (onScreen())
        return;
    if (!m_placed || !placedOnAScreen()) {
        centreOnScreen();
        m_placed = true;
    }
    desktop::skipTaskbar(this); // the main window's entry stands for the program
    // A dialog of the program, but nobody's transient: window managers keep a transient above its
    // owner, the always-on-top main window, where neither the main window nor another program could
    // ever come in front of it.
    desktop::markDialog(this);
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    updateLayer(QGuiApplication::applicationState());
    show();
    raise();
    activateWindow();
    OKButton->setFocus(Qt::OtherFocusReason);
}

// Above ordinary windows while the program is active, an ordinary place while another program is, and
// below the program's modal boxes.
void TAboutBox::updateLayer(Qt::ApplicationState state)
{
    desktop::setStaysOnTop(this, state == Qt::ApplicationActive && !m_modalBoxOpen);
    // A window that changes layers lands on top of the new one; it belongs behind the window just activated.
    if (QGuiApplication::focusWindow() != windowHandle())
        desktop::placeBelowActive(this);
}

void TAboutBox::OKButtonClick()
{
    hide();
}

void TAboutBox::reject()
{}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // The button itself would take Enter with any modifier; only a plain Enter presses it.
    if (watched == OKButton && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The box has no close box, so the window manager's requests (Alt+F4 and the like) are refused; the
// program's own closing of every window when it quits goes through.
void TAboutBox::closeEvent(QCloseEvent* event)
{
    event->setAccepted(!event->spontaneous());
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The picture is opaque, like the 24-bit bitmap it stands for.
void TAboutBox::loadIcon()
{
    const qreal ratio = devicePixelRatioF();
    QImage image(AppIcon->size() * ratio, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.drawPixmap(QRect(QPoint(), image.size()),
                       picture(QStringLiteral("app-icon-24"), AppIcon->width(), ratio));
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    AppIcon->setPixmap(pixmap);
}

void TAboutBox::centreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Some window managers tell the frame's size only once they have framed a window: then the main
    // window's frame is the best guess at the box's.
    create();
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() && parentWidget() && parentWidget()->window()->windowHandle())
        frame = parentWidget()->window()->windowHandle()->frameMargins();
    const QSize outer = size().grownBy(frame);
    const QRect area = screen->geometry();
    // Placed by its client area: window managers differ in where they put a frame asked for by its corner.
    const QPoint client(area.x() + (area.width() - outer.width()) / 2 + frame.left(),
                        area.y() + (area.height() - outer.height()) / 2 + frame.top());
    setGeometry(QRect(client, size()));
}

} // namespace ui
