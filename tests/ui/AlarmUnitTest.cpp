/*
 * Drives the alarm window the way a user does, with clicks, keys, shows and hides, and checks what
 * it paints, holds and reports. Each test, and each row of a data-driven test, gets a fresh form
 * from init that cleanup deletes, so only process-wide state carries over: the time zone, the
 * palette, the tooltip and the melody file beside the executable. Tests that change the palette or
 * the file put them back through scope guards, which also run when a failed check returns early.
 * Error reports are modal boxes that block the call raising them, so a timer that answers them is
 * set before that call.
 */
#include "ui/AlarmUnit.h"

#include "Answers.h"
#include "controls/RxClock.h"
#include "controls/SpinEdit.h"
#include "desktop/TrayHost.h"
#include "desktop/TrayIcon.h"
#include "desktop/WindowHints.h"
#include "platform/OneShotTimer.h"
#include "ui/About.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <ctime>

using controls::TSpinEdit;
using ui::TForm1;

namespace {

// The time the alarms read, set by the test; the local clock is UTC.
struct TestClock : alarms::Clock
{
    // Milliseconds since the epoch. A test moves time by writing here; real timers do not follow
    // it.
    std::int64_t nowMs = 0;
    std::int64_t nowMSecsSinceEpoch() const override { return nowMs; }
    // With no offset at any instant, a time of day set in UTC is the same time of day to the
    // alarms.
    int utcOffsetSecs(std::int64_t) const override { return 0; }
};

// A notification area that is always there to take the icon, or never.
template <bool there> class Tray : public desktop::TrayHost
{
public:
    // The answer is fixed by the template argument, so a test picks a desktop with or without a
    // tray by type. Showing and hiding do nothing, as the tests ask the icon itself whether it is
    // active.
    bool present() override { return there; }
    void show() override {}
    void hide() override {}
};
using TrayThere = Tray<true>;
using NoTray = Tray<false>;

} // namespace

// Qt Test runs the private slots in the order they are declared, so a test that leaves the program
// quitting has to stay at the end. A slot ending in _data fills the table for the slot it is named
// after, which then runs once per row.
class AlarmUnitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstShowIsCentredOnTheDesktop();
    void controlsAnswerWhereTheyStand_data();
    void controlsAnswerWhereTheyStand();
    void paintedColours();
    void tooltipsShowAfterRest_data();
    void tooltipsShowAfterRest();
    void firstClientFitsTheFrame_data();
    void firstClientFitsTheFrame();
    void onlyThePictureSourcesAreHidden();
    void fieldRangesAndStartingValues_data();
    void fieldRangesAndStartingValues();
    void tabOrder();
    void aboutBoxIsMadeAtItsFirstOpening();
    void firstShowSelectsTheHourField();
    void laterShowsReturnTheFocus();
    void scrollBars_data();
    void scrollBars();
    void scrollingBringsControlsIntoView();
    void modalBoxLowersTheWindow();
    void boxArmsAndDisarmsItsRow_data();
    void boxArmsAndDisarmsItsRow();
    void leavingAFieldCorrectsItBeforeArming();
    void armingReadsWholeNumbersOnly_data();
    void armingReadsWholeNumbersOnly();
    void assistiveToggleArmsTheRow();
    void firstShowOpensTheMelodyOnceDrawn();
    void playBeforeTheFirstPaintOpensTheMelodyFirst();
    void alarmWhileHiddenOutlivesADamagedMelody_data();
    void alarmWhileHiddenOutlivesADamagedMelody(); // its last row leaves the program quitting
    void melodyMissingAtShowEndsTheProgram();      // last: it leaves the program quitting

private:
    void showActive();
    QString focusedControl() const;

    // Owned here. A test that needs other construction conditions deletes it and stores a new one,
    // which cleanup then deletes.
    TForm1* m_form = nullptr;
    TestClock m_clock; // outlives the form that reads it
};

// A sleeping alarm wakes at its zone's next change of offset, which the machine's zone may bring within the
// day: the waits below are reckoned in a zone that has none.
void AlarmUnitTest::initTestCase()
{
    // tzset makes the C library read TZ again. Both run before the first form is built, and the
    // setting holds for the whole process.
    qputenv("TZ", "UTC");
    tzset();
}

// Builds the form but does not show it, because what the first show does is itself under test.
void AlarmUnitTest::init()
{
    m_form = new TForm1;
}

// Runs after a failed test too, so a form left visible or armed does not reach the next one.
void AlarmUnitTest::cleanup()
{
    delete m_form;
    m_form = nullptr;
}

// Waits until the window is really active: focus and key tests depend on it, and show() alone only
// asks for it.
void AlarmUnitTest::showActive()
{
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

// The named control that holds the focus, looking through a spin field's inner parts.
QString AlarmUnitTest::focusedControl() const
{
    // The focus widget may be an unnamed inner part of a spin field, so the walk climbs the
    // parents until it meets a type the tests know by name. With no focus, or no such ancestor,
    // the result is empty.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<TSpinEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w))
            return w->objectName();
    }
    return QString();
}

void AlarmUnitTest::firstShowIsCentredOnTheDesktop()
{
    // The offscreen desktop is one 800x800 screen: (800 - 249) / 2 and (800 - 200) / 2.
    QCOMPARE(QGuiApplication::primaryScreen()->virtualGeometry(), QRect(0, 0, 800, 800));
    // The width leaves 800 - 249 = 551 pixels, so the half of 275.5 is rounded down to 275; the
    // height gives an even 300.
    showActive();
    QCOMPARE(m_form->pos(), QPoint(275, 300));

    // Afterwards it stays where it was put, across hiding and showing.
    m_form->move(10, 20);
    // Hiding and showing again is what would bring a second centring to light.
    m_form->hide();
    m_form->show();
    QCOMPARE(m_form->pos(), QPoint(10, 20));
}

void AlarmUnitTest::controlsAnswerWhereTheyStand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");

    // Places are in window coordinates. Edit1 at 56,32 with size 50x30 covers x 56 to 105 and y 32
    // to 61. Moving a control in the form means changing its row here.
    const struct
    {
        const char* name;
        int x, y, w, h;
    } rows[] = {
        {"CheckBox1", 16, 4, 17, 25},  {"Label1", 64, 8, 32, 16},     {"Label2", 128, 8, 31, 16},
        {"Label3", 192, 8, 28, 16},    {"Image1", 8, 31, 32, 32},     {"Edit1", 56, 32, 50, 30},
        {"Edit2", 120, 32, 50, 30},    {"Edit3", 184, 32, 50, 30},    {"CheckBox2", 16, 68, 17, 25},
        {"Label4", 64, 72, 28, 16},    {"Label5", 128, 72, 31, 16},   {"Label6", 192, 72, 28, 16},
        {"Image2", 8, 95, 32, 32},     {"Edit4", 56, 96, 50, 30},     {"Edit5", 120, 96, 50, 30},
        {"Edit6", 184, 96, 50, 30},    {"BitBtn1", 11, 137, 29, 29},  {"RxClock1", 56, 136, 82, 30},
        {"BitBtn3", 139, 136, 30, 30}, {"BitBtn4", 171, 136, 30, 30}, {"BitBtn5", 202, 136, 30, 30},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << QRect(r.x, r.y, r.w, r.h);
}

// Where the pointer lands in the window, the control placed there answers: at its four corners, and
// not a pixel beyond any of its edges.
void AlarmUnitTest::controlsAnswerWhereTheyStand()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    showActive();
    const auto* control = m_form->findChild<QWidget*>(name);
    QVERIFY(control);
    const auto answers = [&](QPoint at) { return answersAt(m_form, control, at); };
    // QRect's right and bottom are the last pixels inside, so these four points still belong to
    // the control. For CheckBox1 they span x 16 to 32 and y 4 to 28.
    for (const QPoint corner : {place.topLeft(), place.topRight(), place.bottomLeft(), place.bottomRight()})
        QVERIFY2(answers(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    const QPoint centre = place.center();
    // One pixel outside the middle of each side. For CheckBox1, centred at 24,16, these are 15,16
    // and 33,16, then 24,3 and 24,29.
    for (const QPoint beyond : {QPoint(place.left() - 1, centre.y()), QPoint(place.right() + 1, centre.y()),
                                QPoint(centre.x(), place.top() - 1), QPoint(centre.x(), place.bottom() + 1)})
        QVERIFY2(!answers(beyond), qPrintable(QStringLiteral("%1,%2").arg(beyond.x()).arg(beyond.y())));
}

void AlarmUnitTest::onlyThePictureSourcesAreHidden()
{
    showActive();
    QVERIFY(!m_form->ImageAlarm->isVisible());
    QVERIFY(!m_form->ImageClock->isVisible());
    // The members are cast to their common base because a braced list needs one element type.
    for (QWidget* w : {static_cast<QWidget*>(m_form->Image1), static_cast<QWidget*>(m_form->Edit6),
                       static_cast<QWidget*>(m_form->RxClock1), static_cast<QWidget*>(m_form->BitBtn5)})
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    QCOMPARE(m_form->Image1->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
    // The two pictures must differ, or the comparisons that tell an armed row from a disarmed one
    // would pass whatever was shown.
    QCOMPARE_NE(m_form->ImageAlarm->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
}

void AlarmUnitTest::fieldRangesAndStartingValues_data()
{
    // The maximum and the text vary by field; the minimum is 0 for all six and is checked in the
    // test body.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("text");

    QTest::newRow("Edit1") << "Edit1" << 23 << "11";
    QTest::newRow("Edit2") << "Edit2" << 59 << "0";
    QTest::newRow("Edit3") << "Edit3" << 59 << "0";
    QTest::newRow("Edit4") << "Edit4" << 23 << "16";
    QTest::newRow("Edit5") << "Edit5" << 59 << "0";
    QTest::newRow("Edit6") << "Edit6" << 59 << "0";
}

void AlarmUnitTest::fieldRangesAndStartingValues()
{
    QFETCH(QString, name);
    QFETCH(int, maximum);
    QFETCH(QString, text);

    auto* field = m_form->findChild<TSpinEdit*>(name);
    QVERIFY(field);
    QCOMPARE(field->minimum(), 0);
    QCOMPARE(field->maximum(), maximum);
    // Compares the text rather than the value, so a start of 0 has to show as one digit and not as
    // 00.
    QCOMPARE(field->text(), text);
}

void AlarmUnitTest::tabOrder()
{
    showActive();
    // The twelve stops after leaving Edit1, ending back on it, and one step more to show that the
    // round starts again in the same order.
    const QStringList expected{"Edit2",   "Edit3",   "Edit4",   "Edit5",   "Edit6", "CheckBox1", "CheckBox2",
                               "BitBtn3", "BitBtn4", "BitBtn5", "BitBtn1", "Edit1", "Edit2"};
    QCOMPARE(focusedControl(), QStringLiteral("Edit1"));
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The key goes to whichever widget holds the focus at that moment, since the previous Tab
        // moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedControl();
    }
    QCOMPARE(visited, expected);
}

// Most runs never open the About box, so none exists until the first opening; later ones show the same box.
void AlarmUnitTest::aboutBoxIsMadeAtItsFirstOpening()
{
    showActive();
    QVERIFY(m_form->findChildren<ui::TAboutBox*>().isEmpty());
    QVERIFY(!m_form->aboutBox());

    // The second round finds one box still, so the opening reuses the first instead of adding
    // another child.
    for (int opening = 0; opening < 2; ++opening) {
        // The click returns while the box is open, so the checks below can look at it and press
        // its button without a timer.
        QTest::mouseClick(m_form->BitBtn1, Qt::LeftButton);
        const QList<ui::TAboutBox*> boxes = m_form->findChildren<ui::TAboutBox*>();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first(), m_form->aboutBox());
        QTRY_VERIFY(boxes.first()->isVisible());
        QTest::mouseClick(boxes.first()->OKButton, Qt::LeftButton);
        QVERIFY(!boxes.first()->isVisible());
    }
}

void AlarmUnitTest::firstShowSelectsTheHourField()
{
    showActive();
    QCOMPARE(focusedControl(), QStringLiteral("Edit1"));
    // The whole text is selected, so the first digit typed replaces the 11 instead of joining it.
    QCOMPARE(m_form->Edit1->selectedText(), QStringLiteral("11"));
}

void AlarmUnitTest::laterShowsReturnTheFocus()
{
    showActive();
    // A control other than the hour field, so that a show which merely repeated the first one's
    // focus would be caught.
    m_form->BitBtn4->setFocus(Qt::TabFocusReason);
    m_form->hide();
    // Another window is active while this one is hidden, as in the tray.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.hide();
    showActive();
    QCOMPARE(focusedControl(), QStringLiteral("BitBtn4"));
}

void AlarmUnitTest::firstClientFitsTheFrame_data()
{
    QTest::addColumn<QMargins>("frame"); // left, top, right, bottom
    QTest::addColumn<QSize>("client");

    // The starting 249x200 counts as the outer size: 249 - 4 - 4 = 241 and 200 - 26 - 4 = 170. The
    // rows below show the result never falls under 241x170: the thick frame would leave 209x120
    // and still gets that minimum.
    QTest::newRow("classic thin frame") << QMargins(4, 26, 4, 4) << QSize(241, 170);
    QTest::newRow("thinner than classic") << QMargins(2, 20, 2, 2) << QSize(245, 178);
    // The width would be 249 - 10 = 239 and is raised to 241, while the height of 200 - 29 = 171
    // stands. The two directions are limited separately.
    QTest::newRow("IceWM, a little wider") << QMargins(5, 24, 5, 5) << QSize(241, 171);
    QTest::newRow("KWin's Breeze, a tall title") << QMargins(0, 41, 0, 0) << QSize(249, 170);
    QTest::newRow("mutter under XWayland") << QMargins(0, 37, 0, 0) << QSize(249, 170);
    QTest::newRow("thick all round") << QMargins(20, 60, 20, 20) << QSize(241, 170);
    // Not known yet: the window keeps its size until it is.
    QTest::newRow("not framed yet") << QMargins() << QSize();
    // A 1x1 frame around a 249x200 client gives a right margin of 1 - 249 = -248 and a bottom one
    // of 1 - 200 = -199.
    QTest::newRow("frame still 1x1 (KWin 6.7)") << QMargins(0, 0, -248, -199) << QSize();
    QTest::newRow("a side below zero") << QMargins(-1, 30, 0, 0) << QSize();
}

// The client area at the first show holds every control with a margin, whatever the frame takes.
void AlarmUnitTest::firstClientFitsTheFrame()
{
    QFETCH(QMargins, frame);
    QFETCH(QSize, client);
    const std::optional<QSize> fitted = TForm1::firstClientSize(frame);
    // A default QSize is -1 by -1, so "no answer yet" cannot be mistaken for a fitted size.
    QCOMPARE(fitted.value_or(QSize()), client);
    if (fitted)
        QVERIFY(fitted->width() >= TForm1::controlsExtent.width() &&
                fitted->height() >= TForm1::controlsExtent.height());
}

void AlarmUnitTest::scrollBars_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");

    QTest::newRow("starting size") << QSize(249, 200) << false << false;
    // Edit6 ends at 184 + 50 = 234 and the clock at 136 + 30 = 166, so this is the smallest client
    // that needs no bar.
    QTest::newRow("exactly the controls") << QSize(234, 166) << false << false;
    // The height is generous so that the horizontal bar, which takes room of its own, does not
    // call up the vertical one too. The next row does the same with the width.
    QTest::newRow("one pixel too narrow") << QSize(233, 300) << true << false;
    QTest::newRow("one pixel too low") << QSize(400, 165) << false << true;
    QTest::newRow("small both ways") << QSize(150, 100) << true << true;
    QTest::newRow("large") << QSize(500, 400) << false << false;
}

void AlarmUnitTest::scrollBars()
{
    QFETCH(QSize, client);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);

    showActive();
    // Taken before the resize, to be compared with the same values after it.
    const QRect edit6 = m_form->Edit6->geometry();
    const QSize clockSize = m_form->RxClock1->size();
    m_form->resize(client);
    QCoreApplication::sendPostedEvents(); // the scroll area lays out its bars on a posted request
    QCOMPARE(m_form->scrollArea()->horizontalScrollBar()->isVisible(), horizontal);
    QCOMPARE(m_form->scrollArea()->verticalScrollBar()->isVisible(), vertical);
    // Controls never move or grow.
    QCOMPARE(m_form->Edit6->geometry(), edit6);
    QCOMPARE(m_form->RxClock1->size(), clockSize);
    // The client area keeps its origin at the window's corner, so a bar that appears neither
    // scrolls nor shifts it.
    QCOMPARE(m_form->clientArea()->mapTo(m_form, QPoint(0, 0)), QPoint(0, 0));
}

void AlarmUnitTest::scrollingBringsControlsIntoView()
{
    showActive();
    m_form->resize(150, 100);
    // The bars get their ranges when the posted layout runs; without this the maximum read below
    // could be that of the old size.
    QCoreApplication::sendPostedEvents();
    QScrollArea* area = m_form->scrollArea();
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // Mapped to the viewport, the button has the place it is seen at after scrolling. Its whole
    // rectangle must lie inside, not just a corner.
    const QRect bitBtn5(m_form->BitBtn5->mapTo(area->viewport(), QPoint(0, 0)), m_form->BitBtn5->size());
    QVERIFY(area->viewport()->rect().contains(bitBtn5));

    // Moving the focus to a control out of sight scrolls it into view.
    m_form->Edit1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier); // wraps to BitBtn1
    QCOMPARE(focusedControl(), QStringLiteral("BitBtn1"));
    // One Tab wraps from BitBtn1 to Edit1 and the next reaches Edit2. BitBtn1 stands at y 137 and
    // Edit2 at y 32, so in a window 100 high the view has to come back up.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedControl(), QStringLiteral("Edit2"));
    const QRect edit2(m_form->Edit2->mapTo(area->viewport(), QPoint(0, 0)), m_form->Edit2->size());
    QVERIFY(area->viewport()->rect().contains(edit2));
}

namespace {
// How many pixels of a rectangle of the picture have exactly that colour.
int pixelsOf(const QImage& image, const QRect& rect, const QColor& colour)
{
    // The rectangle's right and bottom belong to it, hence the inclusive loops; it must lie within
    // the picture. Pixels blended by antialiasing do not match, so text counts fewer pixels than
    // it covers.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += image.pixel(x, y) == colour.rgb();
    return n;
}
} // namespace

// What the first show paints, under a desktop whose colours are all distinct: the window in the button
// face, maroon labels, black on white in the upper hour field, the desktop's text on its base in the
// other fields, and the clock's own grey under the desktop's window text.
void AlarmUnitTest::paintedColours()
{
    const QPalette saved = QApplication::palette();
    // Set up before the palette changes, so the saved one returns even when a check below ends the
    // test early.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
    QPalette desktop = saved;
    const QColor face(70, 110, 150), window(200, 200, 200), windowText(0, 100, 0), base(255, 250, 190),
        text(0, 0, 170);
    // Both groups are set, so the expected colours hold whether a part paints itself as active or
    // inactive.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        desktop.setColor(group, QPalette::Button, face);
        desktop.setColor(group, QPalette::Window, window);
        desktop.setColor(group, QPalette::WindowText, windowText);
        desktop.setColor(group, QPalette::Base, base);
        desktop.setColor(group, QPalette::Text, text);
    }
    QApplication::setPalette(desktop);
    // init built its form under the old palette. The new one meets the desktop's colours from its
    // construction on, as in a real start.
    delete m_form;
    m_form = new TForm1;
    showActive();
    // RGB32 pixels read back as fully opaque, which is what QColor::rgb() gives, so the exact
    // comparison in pixelsOf works.
    const QImage image = m_form->grab().toImage().convertToFormat(QImage::Format_RGB32);

    QCOMPARE(image.pixelColor(242, 10), face);  // right of the fields
    QCOMPARE(image.pixelColor(240, 150), face); // right of the buttons
    const QColor maroon(128, 0, 0);
    for (const QRect label : {QRect(64, 8, 32, 16), QRect(128, 8, 31, 16), QRect(192, 8, 28, 16),
                              QRect(64, 72, 28, 16), QRect(128, 72, 31, 16), QRect(192, 72, 28, 16)})
        QVERIFY2(pixelsOf(image, label, maroon) >= 8,
                 qPrintable(QStringLiteral("label at %1,%2").arg(label.x()).arg(label.y())));

    const QRect edit1(56, 32, 50, 30);
    // The field has 50 * 30 = 1500 pixels, so this asks for more than a fifth in plain white and
    // leaves room for the frame, the buttons and the selection.
    QVERIFY(pixelsOf(image, edit1, Qt::white) > 300);
    QVERIFY(pixelsOf(image, edit1, Qt::black) >= 8);
    // No pixel of the desktop's base: this field keeps its own white whatever the palette says.
    QCOMPARE(pixelsOf(image, edit1, base), 0);
    for (const QRect field : {QRect(120, 32, 50, 30), QRect(184, 32, 50, 30), QRect(56, 96, 50, 30),
                              QRect(120, 96, 50, 30), QRect(184, 96, 50, 30)}) {
        const QString where = QStringLiteral("field at %1,%2").arg(field.x()).arg(field.y());
        QVERIFY2(pixelsOf(image, field, base) > 300, qPrintable(where));
        QVERIFY2(pixelsOf(image, field, text) >= 8, qPrintable(where));
    }

    const QRect clock(56, 136, 82, 30);
    // The clock has 82 * 30 = 2460 pixels, of which more than 1000 must be its own grey.
    QVERIFY(pixelsOf(image, clock, QColor(233, 233, 233)) > 1000);
    QVERIFY(pixelsOf(image, clock, windowText) >= 16);
}

void AlarmUnitTest::tooltipsShowAfterRest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    // This hint begins with a space, and the comparison is exact, so the space counts.
    QTest::newRow("CheckBox1") << "CheckBox1"
                               << " Включить/Выключить будильник 1";
    QTest::newRow("CheckBox2") << "CheckBox2"
                               << "Включить/Выключить будильник 2";
    QTest::newRow("BitBtn1") << "BitBtn1"
                             << "О программе";
    QTest::newRow("BitBtn3") << "BitBtn3"
                             << "Проигрывание мелодии";
    QTest::newRow("BitBtn4") << "BitBtn4"
                             << "Пауза в проигрывании";
    QTest::newRow("BitBtn5") << "BitBtn5"
                             << "Скрыть программу в трее";
}

// The hint shows once the pointer has rested on the control, not at once.
void AlarmUnitTest::tooltipsShowAfterRest()
{
    QFETCH(QString, name);
    QFETCH(QString, hint);
    showActive();
    auto* control = m_form->findChild<QWidget*>(name);
    QVERIFY(control);
    QTest::mouseMove(control, control->rect().center());
    QVERIFY(!QToolTip::isVisible());
    QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    QCOMPARE(QToolTip::text(), hint);
    // The tooltip belongs to the application, not the form. Left up, it would fail the next row's
    // check that none shows at first.
    QToolTip::hideText();
}

void AlarmUnitTest::modalBoxLowersTheWindow()
{
    showActive();
    QVERIFY(desktop::staysOnTop(m_form));
    QDialog box(m_form);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    // While an application-modal box is up the window gives up staying on top, so that it cannot
    // cover the box that must be answered.
    QVERIFY(!(desktop::staysOnTop(m_form)));
    box.hide();
    QVERIFY(desktop::staysOnTop(m_form));

    // A box that does not block the window leaves it on top.
    QDialog modeless(m_form);
    modeless.show();
    QVERIFY(desktop::staysOnTop(m_form));
}

void AlarmUnitTest::boxArmsAndDisarmsItsRow_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("upper") << 0;
    QTest::newRow("lower") << 1;
}

void AlarmUnitTest::boxArmsAndDisarmsItsRow()
{
    QFETCH(int, row);
    showActive();
    const TForm1::Row r = m_form->row(row);
    // Row numbers are 0 and 1, so 1 - row is the other one.
    const TForm1::Row other = m_form->row(1 - row);
    QTimer* timer = row == 0 ? m_form->Timer1 : m_form->Timer2;

    QTest::mouseClick(r.box, Qt::LeftButton);
    QVERIFY(r.box->isChecked());
    QCOMPARE(m_form->slot(row).state(), alarms::AlarmSlot::State::Armed);
    QVERIFY(timer->isActive());
    // It sleeps until the alarm's second (11:00:00 or 16:00:00), waking for nothing before.
    const QDateTime now = QDateTime::currentDateTime();
    // The form here runs on the real clock. If the time has passed today, the alarm is tomorrow's:
    // at 15:00 the upper row waits 20 hours for 11:00, the lower one an hour for 16:00.
    QDateTime alarm(now.date(), QTime(row == 0 ? 11 : 16, 0));
    if (alarm <= now)
        alarm = alarm.addDays(1);
    const qint64 untilAlarm = now.msecsTo(alarm);
    // Some time passes between reading the clock and reading the timer, so up to a second less is
    // accepted, and 5 ms more.
    QVERIFY2(timer->remainingTime() > untilAlarm - 1000 && timer->remainingTime() <= untilAlarm + 5,
             qPrintable(QStringLiteral("%1 ms left of %2").arg(timer->remainingTime()).arg(untilAlarm)));
    // An armed row locks its fields, so what they show stays the time it was armed for.
    for (TSpinEdit* field : r.fields)
        QVERIFY(!field->isEnabled());
    QCOMPARE(r.picture->pixmap().toImage(), m_form->ImageAlarm->pixmap().toImage());
    QCOMPARE(other.picture->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
    QVERIFY(other.fields[0]->isEnabled());

    QTest::mouseClick(r.box, Qt::LeftButton);
    QCOMPARE(m_form->slot(row).state(), alarms::AlarmSlot::State::Disarmed);
    QVERIFY(!timer->isActive());
    for (TSpinEdit* field : r.fields) {
        QVERIFY(field->isEnabled());
        // After disarming, all three fields are black, though a fresh window paints most of them
        // in the desktop's text colour.
        QCOMPARE(field->textColour(), QColor(0, 0, 0));
    }
    QCOMPARE(r.picture->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
}

// The box takes the focus on the press, so the field it leaves is corrected before the box's handler reads
// it.
void AlarmUnitTest::leavingAFieldCorrectsItBeforeArming()
{
    showActive();
    // The field must hold the focus first, or the click on the box would not leave it and nothing
    // would correct the 75.
    m_form->Edit2->setFocus();
    m_form->Edit2->setText(QStringLiteral("75"));
    QTest::mouseClick(m_form->CheckBox1, Qt::LeftButton);
    QCOMPARE(m_form->Edit2->text(), QStringLiteral("59"));
    QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Armed);
    // The hour and second keep their starting 11 and 0, so the alarm is 11:59:00. The expected
    // text is built with the form's own format, so it does not depend on the locale.
    QCOMPARE(m_form->slot(0).alarmText(), alarms::TimeToStr(QTime(11, 59, 0), m_form->timeFormat().format()));
}

void AlarmUnitTest::armingReadsWholeNumbersOnly_data()
{
    QTest::addColumn<int>("field"); // of the upper row: hour, minute, second
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("report"); // empty: it arms
    // The fields a row does not touch keep 11, 0 and 0. An invalid time marks a refused row, where
    // it is not read.
    QTest::addColumn<QTime>("armedAt");

    QTest::newRow("typed decimal separator") << 0 << "07."
                                             << "'07.' is not a valid integer value." << QTime();
    QTest::newRow("pasted letters") << 1 << "abc"
                                    << "'abc' is not a valid integer value." << QTime();
    QTest::newRow("empty") << 2 << ""
                           << "'' is not a valid integer value." << QTime();
    QTest::newRow("lone minus") << 1 << "-"
                                << "'-' is not a valid integer value." << QTime();
    QTest::newRow("fraction") << 0 << "7.5"
                              << "'7.5' is not a valid integer value." << QTime();
    // Too large even for 64 bits, yet not refused: leaving the field brings it to its maximum of
    // 59 before the box reads it.
    QTest::newRow("huge, corrected on leaving") << 2 << "99999999999999999999"
                                                << "" << QTime(11, 0, 59);
    QTest::newRow("plus sign") << 0 << "+5"
                               << "" << QTime(5, 0, 0);
    QTest::newRow("blanks around") << 1 << " 7 "
                                   << "" << QTime(11, 7, 0);
    // Read as decimal nine; the leading zero does not make it octal.
    QTest::newRow("leading zero") << 2 << "09"
                                  << "" << QTime(11, 0, 9);
}

// The field reads such text as its minimum; arming on it would set an alarm the user never saw.
void AlarmUnitTest::armingReadsWholeNumbersOnly()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, report);
    QFETCH(QTime, armedAt);

    showActive();
    const TForm1::Row r = m_form->row(0);
    r.fields[field]->setFocus();
    r.fields[field]->setText(text);
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Queued before the click because a report blocks inside it: the box's own event loop runs
    // this and closes the box. If no box comes up, shown stays empty, which is what the arming
    // rows expect.
    QTimer::singleShot(0, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    QTest::mouseClick(r.box, Qt::LeftButton);
    // The box stays checked and the row shows the alarm picture even when the text is refused;
    // only the slot's state tells the two apart.
    QVERIFY(r.box->isChecked());
    QCOMPARE(shown, report);
    QCOMPARE(r.picture->pixmap().toImage(), m_form->ImageAlarm->pixmap().toImage());
    if (report.isEmpty()) {
        QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Armed);
        QCOMPARE(m_form->slot(0).alarmText(), alarms::TimeToStr(armedAt, m_form->timeFormat().format()));
        return;
    }
    QCOMPARE(icon, QMessageBox::Critical);
    // Refused is a state of its own: no timer runs, the fields stay open for correction, and the
    // offending text is left as typed.
    QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Refused);
    QVERIFY(!m_form->Timer1->isActive());
    for (TSpinEdit* f : r.fields)
        QVERIFY(f->isEnabled());
    QCOMPARE(r.fields[field]->text(), text);
}

// A screen reader toggles the box without a click; the row must arm all the same.
void AlarmUnitTest::assistiveToggleArmsTheRow()
{
    showActive();
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(m_form->CheckBox2);
    QVERIFY(box && box->actionInterface());
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(m_form->CheckBox2->isChecked());
    QCOMPARE(m_form->slot(1).state(), alarms::AlarmSlot::State::Armed);
    // The same action toggles back, so the second call disarms.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(m_form->slot(1).state(), alarms::AlarmSlot::State::Disarmed);
}

void AlarmUnitTest::firstShowOpensTheMelodyOnceDrawn()
{
    m_form->show();
    // Checked, but decoded only once the window is on the screen.
    QVERIFY(!m_form->MediaPlayer1.isOpen());
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    // The opening follows the first paint through the event loop, so it is waited for.
    QTRY_VERIFY(m_form->MediaPlayer1.isOpen());
    // Later shows open it at once, as before.
    m_form->hide();
    // Closed by hand, so that an open player below can only come from the show. That check does
    // not wait: the opening has to happen within show() itself.
    m_form->MediaPlayer1.close();
    m_form->show();
    QVERIFY(m_form->MediaPlayer1.isOpen());
}

void AlarmUnitTest::playBeforeTheFirstPaintOpensTheMelodyFirst()
{
    // An error report would be a modal box: the closer runs inside it, and dies with the test otherwise.
    QString report;
    QTimer closer;
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            report = box->text();
            box->accept();
        }
    });
    closer.start(0);
    m_form->show();
    // No events are processed between the show and this click, so the window has not painted yet
    // and the melody has to be opened by the button.
    m_form->BitBtn3->click();
    QVERIFY(m_form->MediaPlayer1.isOpen());
    m_form->BitBtn4->click();
    QVERIFY(report.isEmpty()); // not "No MCI device open."
}

void AlarmUnitTest::alarmWhileHiddenOutlivesADamagedMelody_data()
{
    QTest::addColumn<bool>("tray");    // else minimised for want of one
    QTest::addColumn<bool>("removed"); // else cut to its first 20 kB
    QTest::addColumn<bool>("otherArmed");
    QTest::addColumn<QString>("report");
    QTest::newRow("in the tray, cut, the other alarm armed")
        << true << false << true << "Default.mp3 The file is damaged";
    QTest::newRow("in the taskbar, cut, the other alarm armed")
        << false << false << true << "Default.mp3 The file is damaged";
    QTest::newRow("in the tray, removed, no other alarm")
        << true << true << false << "Default.mp3 File not found";
}

// Hidden in the tray (or minimised for want of one) with an alarm armed, the melody's file damaged: the
// show the alarm causes and the alarm's own opening keep the melody in memory, and it plays. The failure is
// told once, after the user stops the alarm; the program then ends only when no alarm is left armed.
void AlarmUnitTest::alarmWhileHiddenOutlivesADamagedMelody()
{
    QFETCH(bool, tray);
    QFETCH(bool, removed);
    QFETCH(bool, otherArmed);
    QFETCH(QString, report);

    // Half a second before the upper row's 11:00:00, so the alarm is still ahead when its box is
    // clicked.
    m_clock.nowMs =
        QDateTime(QDate(2026, 6, 1), QTime(10, 59, 59, 500), QTimeZone::utc()).toMSecsSinceEpoch();
    // init's form was made without the test clock, so it is replaced.
    delete m_form;
    m_form = new TForm1(nullptr, &m_clock);
    showActive();
    // The melody must be loaded from the whole file before that file is damaged. Its length is
    // kept to recognise it later.
    QTRY_VERIFY(m_form->MediaPlayer1.isOpen());
    const auto length = m_form->MediaPlayer1.length();
    // Puts in an icon whose tray is there or missing as the row asks, instead of depending on the
    // desktop. The cast gives both branches of the choice one type.
    m_form->RxTrayIcon1 = new desktop::TRxTrayIcon(
        QStringLiteral("Будильник"), {tray ? static_cast<desktop::TrayHost*>(new TrayThere) : new NoTray},
        std::make_unique<platform::PreciseOneShotTimer>(), m_form);
    QTest::mouseClick(m_form->CheckBox1, Qt::LeftButton);
    if (otherArmed)
        QTest::mouseClick(m_form->CheckBox2, Qt::LeftButton);
    QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Armed);
    m_form->BitBtn5->click();
    QCOMPARE(m_form->RxTrayIcon1->active(), tray);
    // With a tray the window hides altogether; without one it is minimised, so the user can still
    // reach it.
    QVERIFY(tray ? !m_form->isVisible() : m_form->isMinimized());

    const QString melody = QCoreApplication::applicationDirPath() + QStringLiteral("/Default.mp3");
    const QString aside = melody + QStringLiteral(".aside");
    QVERIFY(QFile::rename(melody, aside));
    // The cut copy goes first, because QFile::rename does not overwrite an existing file.
    const auto restore = qScopeGuard([&] {
        QFile::remove(melody);
        QFile::rename(aside, melody);
    });
    if (!removed) {
        // Both files close at the end of this block, so the cut copy is fully written before the
        // alarm looks at it.
        QFile whole(aside);
        QFile cut(melody);
        QVERIFY(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        QCOMPARE(cut.write(whole.read(20000)), qint64(20000));
    }

    QStringList boxes;
    QTimer answer;
    // The timer repeats and notes each box it closes, so a report made twice would show up as a
    // second entry.
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    answer.start(10);

    // 10:59:59.500 plus 501 ms is 11:00:00.001, just past the alarm. The handler is called
    // directly, as the real timer does not follow the test clock.
    m_clock.nowMs += 501;
    m_form->Timer1Timer();
    QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Fired);
    QVERIFY(m_form->isVisible() && !m_form->isMinimized());
    QVERIFY(!m_form->RxTrayIcon1->active());
    QVERIFY(m_form->MediaPlayer1.isOpen());
    // The same length as before, so what plays is the whole melody and not the cut file.
    QCOMPARE(m_form->MediaPlayer1.length(), length);
    // Gives a report made too early the chance to appear; none may come while the alarm sounds.
    QCoreApplication::processEvents();
    QCOMPARE(boxes, QStringList());

    QTest::mouseClick(m_form->CheckBox1, Qt::LeftButton);
    QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Disarmed);
    // The report comes through the event loop after the click, so it is waited for.
    QTRY_COMPARE(boxes, QStringList{report});
    if (!otherArmed) {
        QTRY_VERIFY(!m_form->isVisible());
        return;
    }
    // Pausing afterwards must not raise the report again. The wait gives the 10 ms timer several
    // turns to catch one.
    m_form->BitBtn4->click();
    QTest::qWait(50);
    QCOMPARE(boxes, QStringList{report});
    QVERIFY(m_form->isVisible());
}

void AlarmUnitTest::melodyMissingAtShowEndsTheProgram()
{
    const QString melody = QCoreApplication::applicationDirPath() + QStringLiteral("/Default.mp3");
    const QString aside = melody + QStringLiteral(".aside");
    QVERIFY(QFile::rename(melody, aside));
    // Puts the melody back even when a check below fails.
    const auto restore = qScopeGuard([&] { QFile::rename(aside, melody); });

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The report opens inside show(), which does not return until the box is answered, so the
    // answer is queued beforehand and the values are compared afterwards.
    QTimer::singleShot(0, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = int(box->buttons().size());
            box->accept();
        }
    });
    m_form->show();
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Default.mp3 File not found"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);
    // Once the report is accepted the window is not left on the screen, and nothing was opened.
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_form->MediaPlayer1.isOpen());
}

QTEST_MAIN(AlarmUnitTest)
#include "AlarmUnitTest.moc"
