#pragma once

#include "alarm/AlarmSlot.h"
#include "alarm/FormatSource.h"
#include "alarm/SystemTicks.h"
#include "desktop/GnomeClockFormat.h"
#include "desktop/SleepGuard.h"
#include "platform/OneShotTimer.h"
#include "player/MediaPlayer.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace controls {
class TRxClock;
class TSpinEdit;
} // namespace controls

namespace desktop {
class Notifier;
class TRxTrayIcon;
class WindowAttention;
} // namespace desktop

namespace ui {

class TAboutBox;

// The main window: two alarm rows, the clock and four picture buttons on a fixed layout that scrolls when
// the window is made smaller than the controls.
class TForm1 : public QWidget, private alarms::Host
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)
public:
    static constexpr QSize outerSize{249, 200};
    static constexpr QSize controlsExtent{234, 166}; // right and bottom edges of the visible controls
    // The controls with the margin that a classic thin frame leaves them within the outer size.
    static constexpr QSize leastFirstClient{241, 170};
    // A server that comes back meanwhile plays the melody well within this, and is no fault.
    static constexpr int silenceReportAfter = 5000; // ms after a firing

    // The client size at the first show inside a frame of these margins: the outer size where the frame is
    // thin, more where a thick frame would leave too little room for the controls. None while the frame is
    // not known yet: no margins, or a side below zero, as Qt measures a frame not laid out yet (KWin 6.7
    // first frames a window at 1x1).
    static std::optional<QSize> firstClientSize(const QMargins& frame);

    // The alarms read `clock` when one is given (it must outlive the window), else the system's.
    explicit TForm1(QWidget* parent = nullptr, const alarms::Clock* clock = nullptr);
    ~TForm1() override;

    // Made at its first opening: most runs never show it, and its condensed face alone is a third of a
    // megabyte.
    TAboutBox* aboutBox() const { return m_aboutBox; }

    // One alarm row's widgets; row 0 is the upper one.
    struct Row
    {
        QCheckBox* box;
        std::array<controls::TSpinEdit*, 3> fields; // hour, minute, second
        QLabel* picture;
    };
    Row row(int index) const;
    void setRowFieldsColour(int index, const QColor& colour);
    void setRowFieldsEnabled(int index, bool enabled);
    void setRowPicture(int index, const QLabel* source); // ImageClock or ImageAlarm

    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* clientArea() const { return m_client; }

    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    controls::TSpinEdit* Edit1 = nullptr;
    controls::TSpinEdit* Edit2 = nullptr;
    controls::TSpinEdit* Edit3 = nullptr;
    controls::TSpinEdit* Edit4 = nullptr;
    controls::TSpinEdit* Edit5 = nullptr;
    controls::TSpinEdit* Edit6 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    controls::TRxClock* RxClock1 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QLabel* ImageAlarm = nullptr;
    QLabel* ImageClock = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    player::TMediaPlayer MediaPlayer1;
    desktop::TRxTrayIcon* RxTrayIcon1 = nullptr;

    const alarms::AlarmSlot& slot(int index) const { return *m_slots[index]; }
    const alarms::FormatSource& timeFormat() const { return m_format; }

public slots:
    void FormShow();
    void CheckBox1Click();
    void CheckBox2Click();
    void Timer1Timer();
    void Timer2Timer();
    void Button1Click();
    void btCalcClick();
    void Button3Click();
    void BitBtn1Click();
    void RxTrayIcon1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createAlarmSlots();
    void applyTimeFormat();
    void fitOuterSize();
    void openMelodyOrClose();
    void openMelodyNow();
    void openPendingMelody();
    void reportMelodyAndClose(const std::exception& error);
    void reportMelodyFailureLater();
    void showMelodyFailure(const QString& text);
    bool anyRowArmed() const;
    QPoint centredFor(const QSize& outer) const;
    void armOrDisarm(int index);
    void tick(int index);
    void watchForSilence();
    void followWake(int index);
    void restoreFromNotice();

    // What the alarm slots ask of the window, the tray and the melody.
    bool trayActive() const override;
    void showWindow() override;
    void deactivateTray() override;
    void raiseWindow() override;
    void openMelody() override;
    void playMelody() override;
    void stopMelody() override;

    class RowView;
    alarms::FormatSource m_format;
    desktop::GnomeClockFormat m_gnomeClock;
    alarms::SystemClock m_systemClock;
    const alarms::Clock& m_clock;
    alarms::LocalZoneWatch m_zoneWatch;
    std::array<std::unique_ptr<alarms::TimerTickSource>, 2> m_ticks;
    std::array<std::unique_ptr<RowView>, 2> m_views;
    std::array<std::unique_ptr<alarms::AlarmSlot>, 2> m_slots;
    // The session wakes the machine for each armed alarm, or is kept awake where it cannot.
    desktop::SleepGuard m_sleepGuard;
    std::array<QTime, 2> m_armedTimes;
    // What each armed slot's wake-up was last worked out from. A second that merely passes changes none of
    // it, so the shown window's ticks cost no zone arithmetic; a firing, a set clock, a new zone or format
    // do.
    struct WakeBasis
    {
        QString text;
        std::int64_t due = 0;
        std::int64_t seenSec = 0;
        int offsetNow = 0;
        int offsetAtDue = 0;
    };
    std::array<std::optional<WakeBasis>, 2> m_wakeBasis;

    // Stands in for the window where the desktop keeps a firing alarm's window back.
    desktop::Notifier* m_notifier = nullptr;
    platform::PreciseOneShotTimer m_attentionCheck;
    std::unique_ptr<desktop::WindowAttention> m_attention; // gone before the timer it aims

    TAboutBox* m_aboutBox = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_client = nullptr;
    QPointer<QWidget> m_lastFocus;
    bool m_shownBefore = false;
    bool m_outerSizeFitted = false;
    bool m_minimisedForWantOfTray = false;
    bool m_melodyChecked = false; // at the first show
    unsigned m_firings = 0;       // the last firing is the one watched for silence
    bool m_melodyPending = false; // checked, to be opened once the window is drawn
    // Within an alarm's firing, and whether it brought the window back from the tray or the taskbar: such
    // an alarm is not lost to the melody's file.
    enum class Firing { No, Yes, BroughtTheWindowBack };
    Firing m_firing = Firing::No;
    int m_melodyFailure = 0; // the file's failure that an alarm met, told once the user stops the alarm
};

} // namespace ui
