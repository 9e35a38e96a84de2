#include "ui/AlarmUnit.h"

#include "platform/RxClock.h"
#include "platform/SpinEdit.h"
#include "platform/TrayIcon.h"
#include "platform/WindowHints.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWindow>

using platform::TSpinEdit;
using ui::TForm1;

class AlarmUnitTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void window();
    void firstShowIsCentredOnTheDesktop();
    void firstClientFitsTheFrame_data();
    void firstClientFitsTheFrame();
    void componentGeometry_data();
    void componentGeometry();
    void membersCarryTheirNames();
    void onlyThePictureSourcesAreHidden();
    void texts_data();
    void texts();
    void fontsAndColours();
    void fieldRangesAndStartingValues_data();
    void fieldRangesAndStartingValues();
    void timersStartOff();
    void tabOrder();
    void firstShowSelectsTheHourField();
    void laterShowsReturnTheFocus();
    void scrollBars_data();
    void scrollBars();
    void scrollingBringsControlsIntoView();
    void tooltipsWakeAfterHalfASecond();
    void modalBoxLowersTheWindow();
    void rowHelpers();
    void trayIconStartsInactive();
    void boxArmsAndDisarmsItsRow_data();
    void boxArmsAndDisarmsItsRow();
    void leavingAFieldCorrectsItBeforeArming();
    void armingReadsWholeNumbersOnly_data();
    void armingReadsWholeNumbersOnly();
    void assistiveToggleArmsTheRow();
    void melodyMissingAtShowEndsTheProgram(); // last: it leaves the program quitting

private:
    void showActive();
    QString focusedControl() const;

    TForm1* m_form = nullptr;
};

void AlarmUnitTest::init()
{
    m_form = new TForm1;
}

void AlarmUnitTest::cleanup()
{
    delete m_form;
    m_form = nullptr;
}

void AlarmUnitTest::showActive()
{
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

// The named control that holds the focus, looking through a spin field's inner parts.
QString AlarmUnitTest::focusedControl() const
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<TSpinEdit*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w))
            return w->objectName();
    }
    return QString();
}

void AlarmUnitTest::window()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("ZARN - Будильник"));
    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!m_form->windowIcon().isNull());
    QCOMPARE(m_form->palette().color(QPalette::Window), m_form->palette().color(QPalette::Button));
    showActive();
    // Offscreen windows have no frame, so the outer size is the client size.
    QCOMPARE(m_form->frameGeometry().size(), QSize(249, 200));
    QVERIFY(m_form->minimumSize().width() < 100); // the frame stays resizable
}

void AlarmUnitTest::firstShowIsCentredOnTheDesktop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen->virtualGeometry();
    const QPoint expected = screen->geometry().topLeft() + QPoint(std::max(0, (desktop.width() - 249) / 2),
                                                                  std::max(0, (desktop.height() - 200) / 2));
    showActive();
    QCOMPARE(m_form->pos(), expected);

    // Afterwards it stays where it was put, across hiding and showing.
    m_form->move(10, 20);
    m_form->hide();
    m_form->show();
    QCOMPARE(m_form->pos(), QPoint(10, 20));
}

void AlarmUnitTest::componentGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    const struct
    {
        const char* name;
        int x, y, w, h;
    } rows[] = {
        {"CheckBox1", 16, 4, 17, 25},    {"Label1", 64, 8, 32, 16},        {"Label2", 128, 8, 31, 16},
        {"Label3", 192, 8, 28, 16},      {"Image1", 8, 31, 32, 32},        {"Edit1", 56, 32, 50, 30},
        {"Edit2", 120, 32, 50, 30},      {"Edit3", 184, 32, 50, 30},       {"CheckBox2", 16, 68, 17, 25},
        {"Label4", 64, 72, 28, 16},      {"Label5", 128, 72, 31, 16},      {"Label6", 192, 72, 28, 16},
        {"Image2", 8, 95, 32, 32},       {"Edit4", 56, 96, 50, 30},        {"Edit5", 120, 96, 50, 30},
        {"Edit6", 184, 96, 50, 30},      {"BitBtn1", 11, 137, 29, 29},     {"RxClock1", 56, 136, 82, 30},
        {"BitBtn3", 139, 136, 30, 30},   {"BitBtn4", 171, 136, 30, 30},    {"BitBtn5", 202, 136, 30, 30},
        {"ImageAlarm", 96, 183, 32, 32}, {"ImageClock", 144, 183, 32, 32},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << QRect(r.x, r.y, r.w, r.h);
}

void AlarmUnitTest::componentGeometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    showActive();
    auto* w = m_form->findChild<QWidget*>(name);
    QVERIFY(w);
    // Client-area coordinates of the unscrolled window.
    QCOMPARE(QRect(w->mapTo(m_form, QPoint(0, 0)), w->size()), geometry);
}

void AlarmUnitTest::membersCarryTheirNames()
{
    const QList<std::pair<QObject*, const char*>> members{
        {m_form->CheckBox1, "CheckBox1"},   {m_form->CheckBox2, "CheckBox2"},
        {m_form->Label1, "Label1"},         {m_form->Label6, "Label6"},
        {m_form->Image1, "Image1"},         {m_form->Image2, "Image2"},
        {m_form->Edit1, "Edit1"},           {m_form->Edit6, "Edit6"},
        {m_form->BitBtn1, "BitBtn1"},       {m_form->RxClock1, "RxClock1"},
        {m_form->BitBtn3, "BitBtn3"},       {m_form->BitBtn4, "BitBtn4"},
        {m_form->BitBtn5, "BitBtn5"},       {m_form->ImageAlarm, "ImageAlarm"},
        {m_form->ImageClock, "ImageClock"}, {m_form->Timer1, "Timer1"},
        {m_form->Timer2, "Timer2"},
    };
    for (const auto& [object, name] : members)
        QCOMPARE(object->objectName(), QString::fromLatin1(name));
}

void AlarmUnitTest::onlyThePictureSourcesAreHidden()
{
    showActive();
    QVERIFY(!m_form->ImageAlarm->isVisible());
    QVERIFY(!m_form->ImageClock->isVisible());
    for (QWidget* w : {static_cast<QWidget*>(m_form->Image1), static_cast<QWidget*>(m_form->Edit6),
                       static_cast<QWidget*>(m_form->RxClock1), static_cast<QWidget*>(m_form->BitBtn5)})
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    QCOMPARE(m_form->Image1->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
    QCOMPARE_NE(m_form->ImageAlarm->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
}

void AlarmUnitTest::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");

    QTest::newRow("CheckBox1") << "CheckBox1"
                               << ""
                               << " Включить/Выключить будильник 1";
    QTest::newRow("CheckBox2") << "CheckBox2"
                               << ""
                               << "Включить/Выключить будильник 2";
    QTest::newRow("Label1") << "Label1"
                            << "Час "
                            << "";
    QTest::newRow("Label2") << "Label2"
                            << "Мин"
                            << "";
    QTest::newRow("Label3") << "Label3"
                            << "Сек"
                            << "";
    QTest::newRow("Label4") << "Label4"
                            << "Час"
                            << "";
    QTest::newRow("Label5") << "Label5"
                            << "Мин"
                            << "";
    QTest::newRow("Label6") << "Label6"
                            << "Сек"
                            << "";
    QTest::newRow("BitBtn1") << "BitBtn1"
                             << ""
                             << "О программе";
    QTest::newRow("BitBtn3") << "BitBtn3"
                             << ""
                             << "Проигрывание мелодии";
    QTest::newRow("BitBtn4") << "BitBtn4"
                             << ""
                             << "Пауза в проигрывании";
    QTest::newRow("BitBtn5") << "BitBtn5"
                             << ""
                             << "Скрыть программу в трее";
}

void AlarmUnitTest::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, hint);

    auto* w = m_form->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->property("text").toString(), text);
    QCOMPARE(w->toolTip(), hint);
}

void AlarmUnitTest::fontsAndColours()
{
    const QString family = m_form->font().family();
    QCOMPARE(m_form->font().pixelSize(), 11);

    for (QLabel* label : {m_form->Label1, m_form->Label4}) {
        QCOMPARE(label->font().family(), family);
        QCOMPARE(label->font().pixelSize(), 13);
        QVERIFY(label->font().bold());
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    }
    for (TSpinEdit* field : {m_form->Edit1, m_form->Edit5}) {
        QCOMPARE(field->font().family(), family);
        QCOMPARE(field->font().pixelSize(), 16);
        QVERIFY(field->font().bold());
    }
    QCOMPARE(m_form->Edit1->textColour(), QColor(Qt::black));
    QCOMPARE(m_form->Edit1->focusProxy()->palette().color(QPalette::Active, QPalette::Base),
             QColor(Qt::white));
    QCOMPARE(m_form->Edit2->textColour(), m_form->palette().color(QPalette::Active, QPalette::Text));
    QCOMPARE(m_form->Edit2->focusProxy()->palette().color(QPalette::Active, QPalette::Base),
             m_form->palette().color(QPalette::Active, QPalette::Base));

    QCOMPARE(m_form->RxClock1->font().pixelSize(), 15);
    QVERIFY(m_form->RxClock1->font().bold());
    QCOMPARE(m_form->RxClock1->background(), QColor(233, 233, 233));
}

void AlarmUnitTest::fieldRangesAndStartingValues_data()
{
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
    QCOMPARE(field->text(), text);
}

void AlarmUnitTest::timersStartOff()
{
    showActive();
    for (QTimer* timer : {m_form->Timer1, m_form->Timer2}) {
        QVERIFY(!timer->isActive());
        QVERIFY(timer->isSingleShot());
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    }
}

void AlarmUnitTest::tabOrder()
{
    showActive();
    const QStringList expected{"Edit2",   "Edit3",   "Edit4",   "Edit5",   "Edit6", "CheckBox1", "CheckBox2",
                               "BitBtn3", "BitBtn4", "BitBtn5", "BitBtn1", "Edit1", "Edit2"};
    QCOMPARE(focusedControl(), QStringLiteral("Edit1"));
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedControl();
    }
    QCOMPARE(visited, expected);
}

void AlarmUnitTest::firstShowSelectsTheHourField()
{
    showActive();
    QCOMPARE(focusedControl(), QStringLiteral("Edit1"));
    QCOMPARE(m_form->Edit1->selectedText(), QStringLiteral("11"));
}

void AlarmUnitTest::laterShowsReturnTheFocus()
{
    showActive();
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

    QTest::newRow("no frame") << QMargins() << QSize(249, 200);
    QTest::newRow("classic thin frame") << QMargins(4, 26, 4, 4) << QSize(241, 170);
    QTest::newRow("thinner than classic") << QMargins(2, 20, 2, 2) << QSize(245, 178);
    QTest::newRow("IceWM, a little wider") << QMargins(5, 24, 5, 5) << QSize(241, 171);
    QTest::newRow("KWin's Breeze, a tall title") << QMargins(0, 41, 0, 0) << QSize(249, 170);
    QTest::newRow("mutter under XWayland") << QMargins(0, 37, 0, 0) << QSize(249, 170);
    QTest::newRow("thick all round") << QMargins(20, 60, 20, 20) << QSize(241, 170);
}

// The client area at the first show holds every control with a margin, whatever the frame takes.
void AlarmUnitTest::firstClientFitsTheFrame()
{
    QFETCH(QMargins, frame);
    QFETCH(QSize, client);
    const QSize fitted = TForm1::firstClientSize(frame);
    QCOMPARE(fitted, client);
    QVERIFY(fitted.width() >= TForm1::controlsExtent.width() &&
            fitted.height() >= TForm1::controlsExtent.height());
}

void AlarmUnitTest::scrollBars_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");

    QTest::newRow("starting size") << QSize(249, 200) << false << false;
    QTest::newRow("exactly the controls") << QSize(234, 166) << false << false;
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
    const QRect edit6 = m_form->Edit6->geometry();
    const QSize clockSize = m_form->RxClock1->size();
    m_form->resize(client);
    QCoreApplication::sendPostedEvents(); // the scroll area lays out its bars on a posted request
    QCOMPARE(m_form->scrollArea()->horizontalScrollBar()->isVisible(), horizontal);
    QCOMPARE(m_form->scrollArea()->verticalScrollBar()->isVisible(), vertical);
    // Controls never move or grow.
    QCOMPARE(m_form->Edit6->geometry(), edit6);
    QCOMPARE(m_form->RxClock1->size(), clockSize);
    QCOMPARE(m_form->clientArea()->mapTo(m_form, QPoint(0, 0)), QPoint(0, 0));
}

void AlarmUnitTest::scrollingBringsControlsIntoView()
{
    showActive();
    m_form->resize(150, 100);
    QCoreApplication::sendPostedEvents();
    QScrollArea* area = m_form->scrollArea();
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    const QRect bitBtn5(m_form->BitBtn5->mapTo(area->viewport(), QPoint(0, 0)), m_form->BitBtn5->size());
    QVERIFY(area->viewport()->rect().contains(bitBtn5));

    // Moving the focus to a control out of sight scrolls it into view.
    m_form->Edit1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier); // wraps to BitBtn1
    QCOMPARE(focusedControl(), QStringLiteral("BitBtn1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusedControl(), QStringLiteral("Edit2"));
    const QRect edit2(m_form->Edit2->mapTo(area->viewport(), QPoint(0, 0)), m_form->Edit2->size());
    QVERIFY(area->viewport()->rect().contains(edit2));
}

void AlarmUnitTest::tooltipsWakeAfterHalfASecond()
{
    for (QWidget* w : {static_cast<QWidget*>(m_form->CheckBox1), static_cast<QWidget*>(m_form->BitBtn5)})
        QCOMPARE(w->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, w), 500);
}

void AlarmUnitTest::modalBoxLowersTheWindow()
{
    showActive();
    QVERIFY(platform::staysOnTop(m_form));
    QDialog box(m_form);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    QVERIFY(!(platform::staysOnTop(m_form)));
    box.hide();
    QVERIFY(platform::staysOnTop(m_form));

    QDialog modeless(m_form);
    modeless.show();
    QVERIFY(platform::staysOnTop(m_form));
}

void AlarmUnitTest::rowHelpers()
{
    m_form->setRowPicture(1, m_form->ImageAlarm);
    QCOMPARE(m_form->Image2->pixmap().toImage(), m_form->ImageAlarm->pixmap().toImage());
    QCOMPARE(m_form->Image1->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
    m_form->setRowPicture(1, m_form->ImageClock);
    QCOMPARE(m_form->Image2->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());

    m_form->setRowFieldsColour(1, QColor(255, 0, 0));
    for (TSpinEdit* field : {m_form->Edit4, m_form->Edit5, m_form->Edit6})
        QCOMPARE(field->textColour(), QColor(255, 0, 0));
    QCOMPARE(m_form->Edit1->textColour(), QColor(Qt::black));

    m_form->setRowFieldsEnabled(0, false);
    for (TSpinEdit* field : {m_form->Edit1, m_form->Edit2, m_form->Edit3})
        QVERIFY(!field->isEnabled());
    QVERIFY(m_form->Edit4->isEnabled());
    QVERIFY(m_form->CheckBox1->isEnabled());
}

void AlarmUnitTest::trayIconStartsInactive()
{
    QCOMPARE(m_form->RxTrayIcon1->hint(), QStringLiteral("Будильник"));
    QVERIFY(!m_form->RxTrayIcon1->active());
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
    const TForm1::Row other = m_form->row(1 - row);
    QTimer* timer = row == 0 ? m_form->Timer1 : m_form->Timer2;

    QTest::mouseClick(r.box, Qt::LeftButton);
    QVERIFY(r.box->isChecked());
    QCOMPARE(m_form->slot(row).state(), alarms::AlarmSlot::State::Armed);
    QVERIFY(timer->isActive());
    QVERIFY(timer->remainingTime() <= 1001);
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
        QCOMPARE(field->textColour(), QColor(0, 0, 0));
    }
    QCOMPARE(r.picture->pixmap().toImage(), m_form->ImageClock->pixmap().toImage());
}

// The box takes the focus on the press, so the field it leaves is corrected before the box's handler reads
// it.
void AlarmUnitTest::leavingAFieldCorrectsItBeforeArming()
{
    showActive();
    m_form->Edit2->setFocus();
    m_form->Edit2->setText(QStringLiteral("75"));
    QTest::mouseClick(m_form->CheckBox1, Qt::LeftButton);
    QCOMPARE(m_form->Edit2->text(), QStringLiteral("59"));
    QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Armed);
    QCOMPARE(m_form->slot(0).alarmText(), alarms::TimeToStr(QTime(11, 59, 0), m_form->timeFormat().format()));
}

void AlarmUnitTest::armingReadsWholeNumbersOnly_data()
{
    QTest::addColumn<int>("field"); // of the upper row: hour, minute, second
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("report"); // empty: it arms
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
    QTest::newRow("huge, corrected on leaving") << 2 << "99999999999999999999"
                                                << "" << QTime(11, 0, 59);
    QTest::newRow("plus sign") << 0 << "+5"
                               << "" << QTime(5, 0, 0);
    QTest::newRow("blanks around") << 1 << " 7 "
                                   << "" << QTime(11, 7, 0);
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
    QTimer::singleShot(0, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            icon = box->icon();
            box->accept();
        }
    });
    QTest::mouseClick(r.box, Qt::LeftButton);
    QVERIFY(r.box->isChecked());
    QCOMPARE(shown, report);
    QCOMPARE(r.picture->pixmap().toImage(), m_form->ImageAlarm->pixmap().toImage());
    if (report.isEmpty()) {
        QCOMPARE(m_form->slot(0).state(), alarms::AlarmSlot::State::Armed);
        QCOMPARE(m_form->slot(0).alarmText(), alarms::TimeToStr(armedAt, m_form->timeFormat().format()));
        return;
    }
    QCOMPARE(icon, QMessageBox::Critical);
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
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(m_form->slot(1).state(), alarms::AlarmSlot::State::Disarmed);
}

void AlarmUnitTest::melodyMissingAtShowEndsTheProgram()
{
    const QString melody = QCoreApplication::applicationDirPath() + QStringLiteral("/Default.mp3");
    const QString aside = melody + QStringLiteral(".aside");
    QVERIFY(QFile::rename(melody, aside));
    const auto restore = qScopeGuard([&] { QFile::rename(aside, melody); });

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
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
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_form->MediaPlayer1.isOpen());
}

QTEST_MAIN(AlarmUnitTest)
#include "AlarmUnitTest.moc"
