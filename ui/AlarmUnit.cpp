#include "AlarmUnit.h"

#include "About.h"
#include "Parts.h"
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
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <utility>

namespace ui {

namespace {

const QColor labelColour(128, 0, 0);

template <class Widget> using FormPart = Part<TForm1, Widget>;
#define FORM_PART(member) ZARN_PART(TForm1, member)

// What sets the two alarm rows apart: their parts, the box's hint, the captions and the starting hour.
struct RowPlan
{
    FormPart<QCheckBox> box;
    const char* hint = nullptr;
    std::array<FormPart<QLabel>, 3> captions;
    std::array<const char*, 3> captionTexts{};
    std::array<int, 3> captionWidths{};
    FormPart<QLabel> picture;
    std::array<FormPart<controls::TSpinEdit>, 3> fields;
    int hour = 0;
};

const RowPlan rowPlans[2] = {
    {FORM_PART(CheckBox1),
     " Включить/Выключить будильник 1",
     {{FORM_PART(Label1), FORM_PART(Label2), FORM_PART(Label3)}},
     {"Час ", "Мин", "Сек"},
     {32, 31, 28},
     FORM_PART(Image1),
     {{FORM_PART(Edit1), FORM_PART(Edit2), FORM_PART(Edit3)}},
     11},
    {FORM_PART(CheckBox2),
     "Включить/Выключить будильник 2",
     {{FORM_PART(Label4), FORM_PART(Label5), FORM_PART(Label6)}},
     {"Час", "Мин", "Сек"},
     {28, 31, 28},
     FORM_PART(Image2),
     {{FORM_PART(Edit4), FORM_PART(Edit5), FORM_PART(Edit6)}},
     16},
};
constexpr int rowPitch = 64; // the lower row stands this far below the upper one

// A row's columns, hour, minute and second: where the caption and the field stand, the field's largest
// value, and the field's unit and description as a screen reader announces them.
struct ColumnPlan
{
    int captionX;
    int fieldX;
    int maximum;
    const char* unit;
    const char* description;
};

const ColumnPlan columnPlans[3] = {
    {64, 56, 23, "час", "Час срабатывания, от 0 до 23"},
    {128, 120, 59, "минута", "Минута срабатывания, от 0 до 59"},
    {192, 184, 59, "секунда", "Секунда срабатывания, от 0 до 59"},
};

// A picture button: its place, its picture at the picture's own size, and its hint.
struct ButtonPlan
{
    FormPart<QPushButton> button;
    QRect place;
    const char* picture = nullptr;
    int pictureSize = 0;
    const char* hint = nullptr;
};

const ButtonPlan aboutButton{FORM_PART(BitBtn1), {11, 137, 29, 29}, "eye", 18, "О программе"};
// Right of the clock: play, pause and hide into the tray.
const ButtonPlan rightOfTheClock[3] = {
    {FORM_PART(BitBtn3), {139, 136, 30, 30}, "play", 26, "Проигрывание мелодии"},
    {FORM_PART(BitBtn4), {171, 136, 30, 30}, "pause", 26, "Пауза в проигрывании"},
    {FORM_PART(BitBtn5), {202, 136, 30, 30}, "note-pin", 22, "Скрыть программу в трее"},
};

#undef FORM_PART

// Makes the controls on the client area, each at its place and with its object name.
class ControlMaker
{
public:
    ControlMaker(QWidget* client, qreal ratio)
        : clockFace(picture(QStringLiteral("clock-face"), 32, ratio)),
          alarmClock(picture(QStringLiteral("alarm-clock"), 32, ratio)), m_client(client), m_ratio(ratio)
    {}

    const QPixmap clockFace;
    const QPixmap alarmClock;

    // A control of the client area, named and in its place.
    template <class Widget> Widget* placed(const char* name, const QRect& place) const
    {
        auto* w = new Widget(m_client);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(place);
        return w;
    }

    QLabel* caption(const char* name, int x, int y, int width, const QString& text) const
    {
        auto* l = placed<QLabel>(name, {x, y, width, 16});
        l->setText(text);
        l->setFont(m_captionFont);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, labelColour);
        l->setPalette(p);
        return l;
    }

    QLabel* image(const char* name, int x, int y, const QPixmap& pixmap) const
    {
        auto* i = placed<QLabel>(name, {x, y, 32, 32});
        i->setPixmap(pixmap);
        i->setAlignment(Qt::AlignCenter);
        return i;
    }

    controls::TSpinEdit* field(const char* name, int x, int y, int maximum, int value) const
    {
        auto* f = placed<controls::TSpinEdit>(name, {x, y, 50, 30});
        f->setFont(m_fieldFont);
        f->setRange(0, maximum);
        f->setValue(value);
        return f;
    }

    QCheckBox* checkBox(const char* name, int y, const QString& hint) const
    {
        auto* c = placed<QCheckBox>(name, {16, y, 17, 25});
        hinted(c, hint);
        return c;
    }

    QPushButton* pictureButton(const ButtonPlan& plan) const
    {
        auto* b = placed<QPushButton>(plan.button.name, plan.place);
        b->setIcon(pictureIcon(QLatin1String(plan.picture), {plan.pictureSize}, m_ratio));
        b->setIconSize(QSize(plan.pictureSize, plan.pictureSize));
        b->setAutoDefault(false);
        hinted(b, QString::fromUtf8(plan.hint));
        return b;
    }

private:
    static void hinted(QWidget* w, const QString& hint)
    {
        controls::setHint(w, hint);
        // The picture buttons and the boxes have no text of their own: screen readers say the hint.
        w->setAccessibleName(hint.trimmed());
        w->setAccessibleDescription(hint.trimmed());
    }

    QWidget* m_client;
    qreal m_ratio;
    const QFont m_captionFont = controls::sansSerif(13, true);
    const QFont m_fieldFont = controls::sansSerif(16, true);
};

// One alarm row: its box, the captions over its fields, its picture and the three fields.
void makeRow(TForm1& form, const ControlMaker& make, int index)
{
    const RowPlan& plan = rowPlans[index];
    const int top = index * rowPitch;
    form.*plan.box.member = make.checkBox(plan.box.name, top + 4, QString::fromUtf8(plan.hint));
    for (int i = 0; i < 3; ++i)
        form.*plan.captions[i].member =
            make.caption(plan.captions[i].name, columnPlans[i].captionX, top + 8, plan.captionWidths[i],
                         QString::fromUtf8(plan.captionTexts[i]));
    form.*plan.picture.member = make.image(plan.picture.name, 8, top + 31, make.clockFace);
    for (int i = 0; i < 3; ++i) {
        const ColumnPlan& column = columnPlans[i];
        controls::TSpinEdit* f =
            make.field(plan.fields[i].name, column.fieldX, top + 32, column.maximum, i == 0 ? plan.hour : 0);
        form.*plan.fields[i].member = f;
        // A field is announced by its alarm and unit; its text part, which takes the focus, says the same.
        const QString name =
            QStringLiteral("Будильник %1: %2").arg(index + 1).arg(QString::fromUtf8(column.unit));
        const QString description =
            QStringLiteral("%1, будильник %2").arg(QString::fromUtf8(column.description)).arg(index + 1);
        for (QWidget* w : {static_cast<QWidget*>(f), f->focusProxy()}) {
            w->setAccessibleName(name);
            w->setAccessibleDescription(description);
        }
    }
}

} // namespace

TForm1::TForm1(QWidget* parent, const alarms::Clock* clock)
    : QWidget(parent), m_clock(clock ? *clock : m_systemClock)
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

    // Made in reading order, which screen readers follow: the rows, then the strip below them from left to
    // right, then the hidden picture sources.
    const ControlMaker make(m_client, devicePixelRatioF());
    makeRow(*this, make, 0);
    makeRow(*this, make, 1);
    auto pictureButton = [&](const ButtonPlan& plan) {
        this->*plan.button.member = make.pictureButton(plan);
    };
    pictureButton(aboutButton);
    RxClock1 = make.placed<controls::TRxClock>("RxClock1", {56, 136, 82, 30});
    RxClock1->setFont(controls::sansSerif(15, true));
    RxClock1->setBackground(QColor(233, 233, 233));
    for (const ButtonPlan& plan : rightOfTheClock)
        pictureButton(plan);
    ImageAlarm = make.image("ImageAlarm", 96, 183, make.alarmClock);
    ImageAlarm->hide();
    ImageClock = make.image("ImageClock", 144, 183, make.clockFace);
    ImageClock->hide();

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
    const RowPlan& plan = rowPlans[index == 0 ? 0 : 1];
    return Row{this->*plan.box.member,
               {this->*plan.fields[0].member, this->*plan.fields[1].member, this->*plan.fields[2].member},
               this->*plan.picture.member};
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
        if (m_firing == Firing::Yes)
            m_firing = Firing::BroughtTheWindowBack;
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
    try {
        openMelodyNow();
    } catch (const std::exception& e) {
        reportMelodyAndClose(e);
    }
}

void TForm1::openMelodyNow()
{
    m_melodyPending = false;
    m_client->removeEventFilter(this);
    if (m_firing != Firing::BroughtTheWindowBack) {
        MediaPlayer1.open();
        return;
    }
    // An alarm that brought the window back sounds with the melody opened last when its file can no longer
    // be opened, so no alarm is lost to a file damaged while the program waited hidden. The failure is told
    // once the user stops the alarm.
    if (const int failure = MediaPlayer1.openOrKeepLast())
        m_melodyFailure = failure;
}

void TForm1::openPendingMelody()
{
    if (m_melodyPending)
        openMelodyOrClose();
}

void TForm1::reportMelodyAndClose(const std::exception& error)
{
    showMelodyFailure(QString::fromUtf8(error.what()));
    // No alarm works without the melody. The window must not reach the screen on its way out.
    setAttribute(Qt::WA_DontShowOnScreen);
    close();
}

void TForm1::showMelodyFailure(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Default.mp3 ") + text,
                    QMessageBox::Ok);
    box.exec();
}

// Told once the handler that stopped the melody has run to its end. The program ends as after any failed
// opening, unless an alarm is still armed: that one sounds with the melody in memory too.
void TForm1::reportMelodyFailureLater()
{
    if (!m_melodyFailure)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const int failure = std::exchange(m_melodyFailure, 0);
            if (!failure)
                return;
            showMelodyFailure(QString::fromStdString(player::errorText(failure)));
            if (!anyRowArmed())
                close();
        },
        Qt::QueuedConnection);
}

bool TForm1::anyRowArmed() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const auto& slot) {
        return slot->state() == alarms::AlarmSlot::State::Armed ||
               slot->state() == alarms::AlarmSlot::State::Fired;
    });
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
    std::optional<WakeBasis>& basis = m_wakeBasis[index];
    if (slot.state() != alarms::AlarmSlot::State::Armed && slot.state() != alarms::AlarmSlot::State::Fired) {
        basis.reset();
        m_sleepGuard.setDue(index, std::nullopt, {});
        return;
    }
    const std::int64_t nowMs = m_clock.nowMSecsSinceEpoch();
    const std::int64_t nowSec = nowMs / 1000;
    const int offsetNow = m_clock.utcOffsetSecs(nowMs);
    if (basis && basis->text == slot.alarmText() && nowSec >= basis->seenSec &&
        nowSec <= basis->seenSec + 2 && nowSec < basis->due && basis->offsetNow == offsetNow &&
        basis->offsetAtDue == m_clock.utcOffsetSecs(basis->due * 1000)) {
        basis->seenSec = nowSec;
        return;
    }
    const std::int64_t due =
        alarms::nextFiringSec(m_armedTimes[index], slot.alarmText(), m_format.format(), m_clock);
    basis = WakeBasis{slot.alarmText(), due, nowSec, offsetNow, m_clock.utcOffsetSecs(due * 1000)};
    m_sleepGuard.setDue(index, due, QStringLiteral("Будильник %1: %2").arg(index + 1).arg(slot.alarmText()));
}

void TForm1::tick(int index)
{
    platform::guarded([&] {
        const auto follow = qScopeGuard([&] { followWake(index); });
        bool fired = false;
        {
            const QScopedValueRollback firing(m_firing, Firing::Yes);
            fired = m_slots[index]->tick();
        }
        if (fired) {
            m_attention->call(index, QStringLiteral("Будильник %1").arg(index + 1),
                              m_slots[index]->alarmText());
            watchForSilence();
        }
    });
}

// An alarm that nothing lets be heard must not pass for a sounding one: when neither a sound server nor a
// sound card has taken the melody a few seconds after the firing, the user is told, once for the firing.
void TForm1::watchForSilence()
{
    const unsigned firing = ++m_firings;
    QTimer::singleShot(silenceReportAfter, this, [this, firing] {
        if (firing == m_firings && MediaPlayer1.silent())
            platform::reportError(QString::fromUtf8(player::errorText(player::NoSoundOutput).c_str()));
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
    desktop::activateAtUsersWord(this);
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
    reportMelodyFailureLater();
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
    if (isMinimized() || (m_minimisedForWantOfTray && platform::onWayland())) {
        platform::unminimise(*this);
        // Waiting there, the program was as hidden as in a tray.
        if (m_firing == Firing::Yes)
            m_firing = Firing::BroughtTheWindowBack;
    }
    m_minimisedForWantOfTray = false;
    raise();
    activateWindow();
}

void TForm1::openMelody()
{
    openMelodyNow();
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
    reportMelodyFailureLater();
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

std::optional<QSize> TForm1::firstClientSize(const QMargins& frame)
{
    if (frame.isNull() || frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return std::nullopt;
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
    const std::optional<QSize> fitted = firstClientSize(frame);
    if (!fitted)
        return; // asked again at the next move, resize or activation
    m_outerSizeFitted = true;
    const QSize client = *fitted;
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
