#include "AlarmUnit.h"

#include "About.h"
#include "Pictures.h"
#include "alarm/NextFiring.h"
#include "controls/Fonts.h"
#include "controls/Hint.h"
#include "controls/RxClock.h"
#include "controls/SpinEdit.h"
#include "desktop/Notifier.h"
#include "desktop/TrayIcon.h"
#include "desktop/WindowAttention.h"
#include "desktop/WindowHints.h"
#include "platform/ErrorReport.h"
#include "platform/QtPlatform.h"
#include "player/MelodyFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace ui {

namespace {

const QColor labelColour(128, 0, 0);

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ZARN - Будильник"));
    // Close box only; the frame stays resizable.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowIcon(pictureIcon(QStringLiteral("app-icon"), {16, 22, 24, 32, 48, 64}, devicePixelRatioF()));

    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Window, pal.color(group, QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    setFont(controls::sansSerif(11));

    createControls();
    resize(outerSize);
    RxTrayIcon1 = new desktop::TRxTrayIcon(windowIcon(), QStringLiteral("Будильник"), this);
    connect(RxTrayIcon1, &desktop::TRxTrayIcon::click, this, &TForm1::RxTrayIcon1Click);
    // With neither a window nor an icon the program would be lost to the user: the window comes back.
    connect(RxTrayIcon1, &desktop::TRxTrayIcon::lost, this, &TForm1::RxTrayIcon1Click);
    createAlarmSlots();
    // A melody that waits for the sound server is at least seen: the window asks for attention.
    MediaPlayer1.setWaitingHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { QApplication::alert(this); }, Qt::QueuedConnection);
    });
    m_notifier = new desktop::DesktopNotifier(windowTitle(), QGuiApplication::desktopFileName(), this);
    m_attention = std::make_unique<desktop::WindowAttention>(*this, *m_notifier, m_attentionCheck);
    connect(m_attention.get(), &desktop::WindowAttention::restoreRequested, this, &TForm1::restoreFromNotice);

    // Modal boxes must show above a window that otherwise stays on top of everything.
    connect(new desktop::ModalBoxWatch(this), &desktop::ModalBoxWatch::changed, this,
            [this](bool open) { desktop::setStaysOnTop(this, !open); });
}

void TForm1::createControls()
{
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("ScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(true);

    m_client = new QWidget;
    m_client->setObjectName(QStringLiteral("ClientArea"));
    m_client->setMinimumSize(controlsExtent);
    m_client->setAutoFillBackground(true);
    m_scrollArea->setWidget(m_client);

    const qreal ratio = devicePixelRatioF();
    auto place = [this](QWidget* w, const char* name, int x, int y, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(x, y, width, height);
    };
    auto hinted = [this](QWidget* w, const QString& hint) {
        controls::setHint(w, hint);
        // The picture buttons and the boxes have no text of their own: screen readers say the hint.
        w->setAccessibleName(hint.trimmed());
        w->setAccessibleDescription(hint.trimmed());
    };

    const QFont labelFont = controls::sansSerif(13, true);
    auto label = [&](const char* name, int x, int y, int w, const QString& text) {
        auto* l = new QLabel(text, m_client);
        place(l, name, x, y, w, 16);
        l->setFont(labelFont);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, labelColour);
        l->setPalette(p);
        return l;
    };

    const QPixmap clockFace = picture(QStringLiteral("clock-face"), 32, ratio);
    const QPixmap alarmClock = picture(QStringLiteral("alarm-clock"), 32, ratio);
    auto image = [&](const char* name, int x, int y, const QPixmap& pixmap) {
        auto* i = new QLabel(m_client);
        place(i, name, x, y, 32, 32);
        i->setPixmap(pixmap);
        i->setAlignment(Qt::AlignCenter);
        return i;
    };

    const QFont fieldFont = controls::sansSerif(16, true);
    auto field = [&](const char* name, int x, int y, int maximum, int value) {
        auto* f = new controls::TSpinEdit(m_client);
        place(f, name, x, y, 50, 30);
        f->setFont(fieldFont);
        f->setRange(0, maximum);
        f->setValue(value);
        return f;
    };

    auto checkBox = [&](const char* name, int y, const QString& hint) {
        auto* c = new QCheckBox(m_client);
        place(c, name, 16, y, 17, 25);
        hinted(c, hint);
        return c;
    };

    auto pictureButton = [&](const char* name, int x, int y, int size, const QString& picture,
                             int pictureSize, const QString& hint) {
        auto* b = new QPushButton(m_client);
        place(b, name, x, y, size, size);
        b->setIcon(pictureIcon(picture, {pictureSize}, ratio));
        b->setIconSize(QSize(pictureSize, pictureSize));
        b->setAutoDefault(false);
        hinted(b, hint);
        return b;
    };

    CheckBox1 = checkBox("CheckBox1", 4, QStringLiteral(" Включить/Выключить будильник 1"));
    Label1 = label("Label1", 64, 8, 32, QStringLiteral("Час "));
    Label2 = label("Label2", 128, 8, 31, QStringLiteral("Мин"));
    Label3 = label("Label3", 192, 8, 28, QStringLiteral("Сек"));
    Image1 = image("Image1", 8, 31, clockFace);
    Edit1 = field("Edit1", 56, 32, 23, 11);
    Edit2 = field("Edit2", 120, 32, 59, 0);
    Edit3 = field("Edit3", 184, 32, 59, 0);
    CheckBox2 = checkBox("CheckBox2", 68, QStringLiteral("Включить/Выключить будильник 2"));
    Label4 = label("Label4", 64, 72, 28, QStringLiteral("Час"));
    Label5 = label("Label5", 128, 72, 31, QStringLiteral("Мин"));
    Label6 = label("Label6", 192, 72, 28, QStringLiteral("Сек"));
    Image2 = image("Image2", 8, 95, clockFace);
    Edit4 = field("Edit4", 56, 96, 23, 16);
    Edit5 = field("Edit5", 120, 96, 59, 0);
    Edit6 = field("Edit6", 184, 96, 59, 0);
    BitBtn1 = pictureButton("BitBtn1", 11, 137, 29, QStringLiteral("eye"), 18, QStringLiteral("О программе"));

    RxClock1 = new controls::TRxClock(m_client);
    place(RxClock1, "RxClock1", 56, 136, 82, 30);
    RxClock1->setFont(controls::sansSerif(15, true));
    RxClock1->setBackground(QColor(233, 233, 233));

    BitBtn3 = pictureButton("BitBtn3", 139, 136, 30, QStringLiteral("play"), 26,
                            QStringLiteral("Проигрывание мелодии"));
    BitBtn4 = pictureButton("BitBtn4", 171, 136, 30, QStringLiteral("pause"), 26,
                            QStringLiteral("Пауза в проигрывании"));
    BitBtn5 = pictureButton("BitBtn5", 202, 136, 30, QStringLiteral("note-pin"), 22,
                            QStringLiteral("Скрыть программу в трее"));
    ImageAlarm = image("ImageAlarm", 96, 183, alarmClock);
    ImageAlarm->hide();
    ImageClock = image("ImageClock", 144, 183, clockFace);
    ImageClock->hide();

    // A field is announced by its alarm and unit; its text part, which takes the focus, says the same.
    const QString units[3][2] = {
        {QStringLiteral("час"), QStringLiteral("Час срабатывания, от 0 до 23")},
        {QStringLiteral("минута"), QStringLiteral("Минута срабатывания, от 0 до 59")},
        {QStringLiteral("секунда"), QStringLiteral("Секунда срабатывания, от 0 до 59")}};
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("Будильник %1: %2").arg(r + 1).arg(units[i][0]);
            const QString description = QStringLiteral("%1, будильник %2").arg(units[i][1]).arg(r + 1);
            for (QWidget* w : {static_cast<QWidget*>(row(r).fields[i]), row(r).fields[i]->focusProxy()}) {
                w->setAccessibleName(name);
                w->setAccessibleDescription(description);
            }
        }
    }
    RxClock1->setAccessibleDescription(QStringLiteral("Текущее время"));

    Edit1->setTextColour(Qt::black);
    Edit1->setBaseColour(Qt::white);

    const QList<QWidget*> tabOrder{Edit1,     Edit2,     Edit3,   Edit4,   Edit5,   Edit6,
                                   CheckBox1, CheckBox2, BitBtn3, BitBtn4, BitBtn5, BitBtn1};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    auto timer = [this](const char* name) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(1000);
        return t;
    };
    Timer1 = timer("Timer1");
    Timer2 = timer("Timer2");

    // Any change of a box arms or disarms its row: a screen reader's "toggle" action makes no click.
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::btCalcClick);
    connect(BitBtn5, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
}

TForm1::Row TForm1::row(int index) const
{
    if (index == 0)
        return Row{CheckBox1, {Edit1, Edit2, Edit3}, Image1};
    return Row{CheckBox2, {Edit4, Edit5, Edit6}, Image2};
}

void TForm1::setRowFieldsColour(int index, const QColor& colour)
{
    for (auto* field : row(index).fields)
        field->setTextColour(colour);
}

void TForm1::setRowFieldsEnabled(int index, bool enabled)
{
    for (auto* field : row(index).fields)
        field->setEnabled(enabled);
}

void TForm1::setRowPicture(int index, const QLabel* source)
{
    row(index).picture->setPixmap(source->pixmap());
}

TForm1::~TForm1() = default;

// One row's widgets as the alarm slot sees them.
class TForm1::RowView : public alarms::SlotView
{
public:
    RowView(TForm1& form, int index) : m_form(form), m_index(index) {}

    std::array<alarms::FieldValue, 3> fieldValues() const override
    {
        const Row r = m_form.row(m_index);
        auto read = [](const controls::TSpinEdit* f) { return alarms::FieldValue(f->number(), f->text()); };
        return {read(r.fields[0]), read(r.fields[1]), read(r.fields[2])};
    }
    void setFieldsEnabled(bool enabled) override { m_form.setRowFieldsEnabled(m_index, enabled); }
    void setFieldsColour(alarms::FieldColour colour) override
    {
        m_form.setRowFieldsColour(m_index,
                                  colour == alarms::FieldColour::Red ? QColor(255, 0, 0) : QColor(0, 0, 0));
    }
    void showPicture(alarms::Picture picture) override
    {
        m_form.setRowPicture(m_index,
                             picture == alarms::Picture::AlarmClock ? m_form.ImageAlarm : m_form.ImageClock);
    }

private:
    TForm1& m_form;
    int m_index;
};

void TForm1::createAlarmSlots()
{
    QTimer* timers[2] = {Timer1, Timer2};
    alarms::Host& host = *this;
    for (int i = 0; i < 2; ++i) {
        m_ticks[i] = std::make_unique<alarms::TimerTickSource>(*timers[i]);
        m_views[i] = std::make_unique<RowView>(*this, i);
        m_slots[i] = std::make_unique<alarms::AlarmSlot>(*m_views[i], host, m_clock, *m_ticks[i], m_format);
    }
    connect(&m_format, &alarms::FormatSource::changed, this, &TForm1::applyTimeFormat);
    connect(&m_gnomeClock, &desktop::GnomeClockFormat::changed, &m_format,
            &alarms::FormatSource::setGnomeClockFormat);
    applyTimeFormat();
    // Hidden, the slots sleep until their alarms: what may move the local clock under them wakes them.
    connect(&m_zoneWatch, &alarms::LocalZoneWatch::changed, this, [this] {
        for (auto& ticks : m_ticks)
            ticks->timeMoved();
    });
    // Shown, the clock's second is theirs too: a local clock moved without word is seen within it.
    connect(RxClock1, &controls::TRxClock::ticked, this, [this] {
        for (int i = 0; i < 2; ++i)
            tick(i);
    });
}

void TForm1::applyTimeFormat()
{
    RxClock1->setSeparator(m_format.format().timeSeparator);
    for (int i = 0; i < 2; ++i)
        for (auto* field : row(i).fields)
            field->setDecimalSeparator(m_format.format().decimalSeparator);
    // An armed alarm keeps its second in the new format, and wakes to aim at it again.
    for (auto& slot : m_slots)
        slot->formatChanged();
    for (auto& ticks : m_ticks)
        ticks->timeMoved();
}

void TForm1::FormShow()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/Default.mp3");
    MediaPlayer1.setFileName(QFile::encodeName(path).toStdString());
    if (m_melodyChecked) {
        openMelodyOrClose();
        return;
    }
    m_melodyChecked = true;
    // The first show: an unplayable melody must stop the program before its window is drawn, so the file is
    // checked (read and every frame scanned) first; the player opens it once the window has painted.
    try {
        player::checkMelody(MediaPlayer1.fileName());
    } catch (const std::exception& e) {
        reportMelodyAndClose(e);
        return;
    }
    m_melodyPending = true;
    m_client->installEventFilter(this);
    // Should no paint come (an unmapped or covered window), the melody is opened all the same.
    QTimer::singleShot(500, this, &TForm1::openPendingMelody);
}

void TForm1::openMelodyOrClose()
{
    m_melodyPending = false;
    m_client->removeEventFilter(this);
    try {
        MediaPlayer1.open();
    } catch (const std::exception& e) {
        reportMelodyAndClose(e);
    }
}

void TForm1::openPendingMelody()
{
    if (m_melodyPending)
        openMelodyOrClose();
}

void TForm1::reportMelodyAndClose(const std::exception& error)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("Default.mp3 ") + QString::fromUtf8(error.what()), QMessageBox::Ok);
    box.exec();
    // No alarm works without the melody. The window must not reach the screen on its way out.
    setAttribute(Qt::WA_DontShowOnScreen);
    close();
}

void TForm1::armOrDisarm(int index)
{
    platform::guarded([&] {
        // The slot is followed whatever becomes of the arming.
        const auto follow = qScopeGuard([&] { followWake(index); });
        if (row(index).box->isChecked()) {
            const std::array<alarms::FieldValue, 3> values = m_views[index]->fieldValues();
            m_slots[index]->arm();
            m_armedTimes[index] = QTime(*values[0].number, *values[1].number, *values[2].number);
        } else {
            m_attention->withdraw(index);
            m_slots[index]->disarm();
        }
    });
}

// Each tick may move the next firing: past it, to the next day; a clock set, a new zone or format, anywhere.
void TForm1::followWake(int index)
{
    const alarms::AlarmSlot& slot = *m_slots[index];
    if (slot.state() != alarms::AlarmSlot::State::Armed && slot.state() != alarms::AlarmSlot::State::Fired) {
        m_sleepGuard.setDue(index, std::nullopt, {});
        return;
    }
    m_sleepGuard.setDue(
        index, alarms::nextFiringSec(m_armedTimes[index], slot.alarmText(), m_format.format(), m_clock),
        QStringLiteral("Будильник %1: %2").arg(index + 1).arg(slot.alarmText()));
}

void TForm1::tick(int index)
{
    platform::guarded([&] {
        const auto follow = qScopeGuard([&] { followWake(index); });
        if (m_slots[index]->tick())
            m_attention->call(index, QStringLiteral("Будильник %1").arg(index + 1),
                              m_slots[index]->alarmText());
    });
}

void TForm1::restoreFromNotice()
{
    if (RxTrayIcon1->active()) {
        showWindow();
        deactivateTray();
    } else {
        raiseWindow();
    }
}

void TForm1::CheckBox1Click()
{
    armOrDisarm(0);
}

void TForm1::CheckBox2Click()
{
    armOrDisarm(1);
}

void TForm1::Timer1Timer()
{
    tick(0);
}

void TForm1::Timer2Timer()
{
    tick(1);
}

void TForm1::Button1Click()
{
    openPendingMelody();
    platform::guarded([&] { MediaPlayer1.play(); });
}

void TForm1::btCalcClick()
{
    openPendingMelody();
    platform::guarded([&] { MediaPlayer1.stop(); });
}

void TForm1::Button3Click()
{
    // Without a notification area the window would be unreachable: it goes to the taskbar instead.
    if (RxTrayIcon1->activate()) {
        hide();
    } else if (QWindow* window = windowHandle()) {
        // Window managers refuse to minimise a window that offers no minimise box: offer one meanwhile.
        window->setFlag(Qt::WindowMinimizeButtonHint, true);
        showMinimized();
        m_minimisedForWantOfTray = true;
    }
}

void TForm1::RxTrayIcon1Click()
{
    m_attention->withdrawAll();
    showWindow();
    RxTrayIcon1->deactivate();
}

void TForm1::BitBtn1Click()
{
    if (!m_aboutBox)
        m_aboutBox = new TAboutBox(this);
    m_aboutBox->showBox();
}

bool TForm1::trayActive() const
{
    return RxTrayIcon1->active();
}

void TForm1::showWindow()
{
    desktop::mapNormal(this);
    show();
    raise();
    activateWindow();
}

void TForm1::deactivateTray()
{
    RxTrayIcon1->deactivate();
}

void TForm1::raiseWindow()
{
    // A window minimised for want of a tray comes back from the taskbar. On Wayland the program is never told
    // whether it still is minimised.
    if (isMinimized() || (m_minimisedForWantOfTray && platform::onWayland()))
        platform::unminimise(*this);
    m_minimisedForWantOfTray = false;
    raise();
    activateWindow();
}

void TForm1::openMelody()
{
    m_melodyPending = false;
    m_client->removeEventFilter(this);
    MediaPlayer1.open();
}

void TForm1::playMelody()
{
    openPendingMelody();
    MediaPlayer1.play();
}

void TForm1::stopMelody()
{
    openPendingMelody();
    MediaPlayer1.stop();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program, even while it is hidden in the tray. The loop stops when it
    // next takes an event, so the closing handler runs to its end, also before the loop has started.
    event->accept();
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_shownBefore) {
        m_shownBefore = true;
        move(centredFor(outerSize));
        Edit1->setFocus(Qt::OtherFocusReason);
        Edit1->selectAll();
    } else if (m_lastFocus) {
        // Hiding forgets the focus; give it back as reactivating the window would.
        m_lastFocus->setFocus(Qt::ActiveWindowFocusReason);
    }
    FormShow();
}

void TForm1::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous())
        m_lastFocus = focusWidget();
    QWidget::hideEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    // The scroll area fills the client area; no layout, so nothing sets the window a minimum size.
    m_scrollArea->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool TForm1::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange:
        if (!isMinimized() && windowHandle() &&
            windowHandle()->flags().testFlag(Qt::WindowMinimizeButtonHint))
            windowHandle()->setFlag(Qt::WindowMinimizeButtonHint, false);
        break;
    case QEvent::WindowActivate:
        m_minimisedForWantOfTray = false;
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        fitOuterSize();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

QSize TForm1::firstClientSize(const QMargins& frame)
{
    const QSize inside(outerSize.width() - frame.left() - frame.right(),
                       outerSize.height() - frame.top() - frame.bottom());
    return inside.expandedTo(leastFirstClient);
}

// Centred on the whole desktop, counted from the primary monitor's corner.
QPoint TForm1::centredFor(const QSize& outer) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return pos();
    const QRect desktop = screen->virtualGeometry();
    const QPoint origin = screen->geometry().topLeft();
    return QPoint(origin.x() + std::max(0, (desktop.width() - outer.width()) / 2),
                  origin.y() + std::max(0, (desktop.height() - outer.height()) / 2));
}

// The frame's size is known only once the window manager has framed the window.
void TForm1::fitOuterSize()
{
    if (m_outerSizeFitted || !isVisible() || !windowHandle())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    m_outerSizeFitted = true;
    const QSize client = firstClientSize(frame);
    // Before the frame was known the window was placed as if it had none. Placed by its client area:
    // window managers differ in where they put a frame asked for by its corner.
    setGeometry(QRect(centredFor(client.grownBy(frame)) + QPoint(frame.left(), frame.top()), client));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // The client area's first paint: once the window is on the screen and the events of its showing
    // are through, the checked melody is opened.
    if (watched == m_client && event->type() == QEvent::Paint && m_melodyPending) {
        m_client->removeEventFilter(this);
        QTimer::singleShot(100, this, &TForm1::openPendingMelody);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
