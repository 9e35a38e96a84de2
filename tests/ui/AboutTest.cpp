/*
 * Puts the About box through its texts, layout, look, hints, keys, placing and window layer. A
 * test starts with a fresh owner and a box that has not been shown; those that need it on screen
 * and active call showAndWait() first, and components are looked up by object name through
 * child(). The rows of a _data() method feed the test of the same name. Palette, font and tooltip
 * belong to the whole application, so a test that touches them has to leave them as they were for
 * the next.
 */
#include "ui/About.h"

#include "Answers.h"
#include "desktop/WindowHints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <memory>

class AboutTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for each data
    // row, so no row sees a box that an earlier one moved or hid.
    void init();
    void cleanup();

    void makerTexts_data();
    void makerTexts();
    void oneLineTextsFit_data();
    void oneLineTextsFit();
    void componentsAnswerWhereTheyStand_data();
    void componentsAnswerWhereTheyStand();
    void lookFollowsDesktop();
    void iconIsOpaqueAndFilled();

    void onlyTitleAndIconShowATooltip();
    void tooltipShowsAfterRest_data();
    void tooltipShowsAfterRest();

    void keys_data();
    void keys();
    void windowManagerCloseIsRefused();
    void okButtonHidesAndKeepsTheBox();

    void showBoxWhenHiddenActivatesWithFocusOnOk();
    void showBoxWhileVisibleChangesNothing();
    void firstShowCentresThenKeepsUsersPlace();
    void hidingTheOwnerLeavesTheBoxOpen();
    void showBoxBringsBackALostBox_data();
    void showBoxBringsBackALostBox();
    void layerFollowsTheProgram();

private:
    // Kept out of the private slots: Qt Test would run a slot without arguments as a test.
    void showAndWait();
    QWidget* child(const QString& name) const;

    std::unique_ptr<QWidget> m_owner;
    // A child of m_owner, which deletes it; valid between init() and cleanup().
    ui::TAboutBox* m_box = nullptr;
};

void AboutTest::init()
{
    m_owner = std::make_unique<QWidget>();
    m_owner->setWindowTitle(QStringLiteral("owner"));
    m_box = new ui::TAboutBox(m_owner.get());
}

void AboutTest::cleanup()
{
    // There is one tooltip for the whole application, so a hint left standing could spoil the next
    // test's check that none is visible.
    QToolTip::hideText();
    m_owner.reset();
    m_box = nullptr;
}

void AboutTest::showAndWait()
{
    m_box->showBox();
    // QVERIFY returns from this helper alone: when the box does not become active the test is
    // marked as failed, but its caller still goes on to its next line.
    QVERIFY(QTest::qWaitForWindowActive(m_box));
}

QWidget* AboutTest::child(const QString& name) const
{
    // The search goes through all levels, so it finds the components inside the panel too, but not
    // the box itself. An unknown name gives null, and the warning tells which one it was.
    auto* widget = m_box->findChild<QWidget*>(name);
    if (!widget)
        qWarning("no component %s", qPrintable(name));
    return widget;
}

void AboutTest::makerTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    // At least one character, and no space, has to stand before the fixed ending: the ending alone
    // does not match.
    QTest::newRow("author") << "Label2"
                            << "^\\S.*ZARN Alarm developers$";
    // The group before the domain may come any number of times or not at all, so the bare domain
    // passes as well as one with subdomains.
    QTest::newRow("web") << "Label5"
                         << "^WWW: https://([a-z0-9-]+\\.)*example\\.org$";
    QTest::newRow("mail") << "Label6"
                          << "^E-Mail: [a-z0-9.-]+@([a-z0-9-]+\\.)*example\\.org$";
}

void AboutTest::makerTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    auto* label = qobject_cast<QLabel*>(child(name));
    QVERIFY(label);
    // match() searches anywhere in the text; it is the ^ and $ in the patterns that bind it to the
    // whole label. On failure the text found is printed.
    QVERIFY2(QRegularExpression(pattern).match(label->text()).hasMatch(), qPrintable(label->text()));
}

// The labels keep a one-line height: a text wider than the label would wrap out of sight or be cut.
void AboutTest::oneLineTextsFit_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("WebLabel") << "WebLabel";
    QTest::newRow("Label4") << "Label4";
    QTest::newRow("Label5") << "Label5";
    QTest::newRow("Label6") << "Label6";
}

void AboutTest::oneLineTextsFit()
{
    QFETCH(QString, name);
    auto* label = qobject_cast<QLabel*>(child(name));
    QVERIFY(label);
    const QFontMetrics metrics(label->font());
    // Measured with the label's own font, since the title's is bold and so runs wider than the
    // others. The box need not be shown for this.
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
    // A label that wraps can break a line even when the text's plain width fits, so the height it
    // asks for at its present width is checked too, with one pixel to spare.
    if (label->wordWrap())
        QVERIFY(label->heightForWidth(label->width()) <= label->height() + 1);
}

void AboutTest::componentsAnswerWhereTheyStand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>(
        "place"); // in the box; a width and height of -1: sized to the text, left and top kept
    // Panel2 lies at 8,8: the components inside it are placed from there.
    const QPoint panel(8, 8);
    // In the box's own coordinates, as the button is not in the panel: it starts at 196, below the
    // panel's last row at 8 + 185 - 1 = 192.
    QTest::newRow("OKButton") << "OKButton" << QRect(111, 196, 75, 25);
    QTest::newRow("WebLabel") << "WebLabel" << QRect(panel + QPoint(88, 10), QSize(185, 15));
    QTest::newRow("AppIcon") << "AppIcon" << QRect(panel + QPoint(12, 8), QSize(32, 32));
    // The size of -1 makes the test skip the other corners, because the text's extent depends on
    // the font. The top-left corner is still checked, here at 8 + 93, 8 + 28 = 101,36.
    QTest::newRow("Label3") << "Label3" << QRect(panel + QPoint(93, 28), QSize(-1, -1));
    QTest::newRow("Label1") << "Label1" << QRect(panel + QPoint(13, 76), QSize(-1, -1));
    QTest::newRow("Label2") << "Label2" << QRect(panel + QPoint(13, 95), QSize(-1, -1));
    QTest::newRow("Bevel1") << "Bevel1" << QRect(panel + QPoint(5, 120), QSize(271, 2));
    QTest::newRow("Label4") << "Label4" << QRect(panel + QPoint(16, 128), QSize(250, 13));
    QTest::newRow("Label5") << "Label5" << QRect(panel + QPoint(16, 147), QSize(250, 13));
    QTest::newRow("Label6") << "Label6" << QRect(panel + QPoint(8, 164), QSize(250, 13));
}

// Where the pointer lands in the box, the component placed there answers: at its corners, and not a
// pixel beyond its edges; a label sized to its text answers from its top-left corner on. Nothing runs
// over the panel's bevels.
void AboutTest::componentsAnswerWhereTheyStand()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    showAndWait();
    QWidget* component = child(name);
    QVERIFY(component);
    const auto answers = [&](QPoint at) { return answersAt(m_box, component, at); };
    const auto text = [](QPoint p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); };
    QVERIFY2(answers(place.topLeft()), qPrintable(text(place.topLeft())));
    // One pixel to the left of the corner, and on the next line one above it, must belong to
    // something else; this holds for labels sized to their text as well.
    QVERIFY2(!answers(place.topLeft() - QPoint(1, 0)), qPrintable(text(place.topLeft() - QPoint(1, 0))));
    QVERIFY2(!answers(place.topLeft() - QPoint(0, 1)), qPrintable(text(place.topLeft() - QPoint(0, 1))));
    if (place.width() >= 0) {
        // QRect's right and bottom are the last pixels inside, not the first outside: the button
        // from 111 with width 75 has its right edge at 111 + 75 - 1 = 185, and 186 is already
        // beyond.
        for (const QPoint corner : {place.topRight(), place.bottomLeft(), place.bottomRight()})
            QVERIFY2(answers(corner), qPrintable(text(corner)));
        for (const QPoint beyond : {place.topRight() + QPoint(1, 0), place.bottomLeft() + QPoint(0, 1)})
            QVERIFY2(!answers(beyond), qPrintable(text(beyond)));
    }
    // The button is left out because it lies below the panel.
    if (name != QLatin1String("OKButton")) {
        // The panel less a two-pixel bevel on each side: from 8,8 to 288,192 it shrinks to 10,10
        // to 286,190.
        const QRect inside = QRect(QPoint(8, 8), QSize(281, 185)).adjusted(2, 2, -2, -2);
        // mapTo() gives the place in the box; a component's own geometry counts from its parent,
        // the panel.
        const QRect occupied(component->mapTo(m_box, QPoint(0, 0)), component->size());
        QVERIFY2(inside.contains(occupied), qPrintable(text(occupied.bottomRight())));
    }
}

void AboutTest::lookFollowsDesktop()
{
    showAndWait(); // a hidden window takes up desktop changes only when it is next shown
    QCOMPARE(m_box->font().pixelSize(), 11);
    QCOMPARE(m_box->font().family(), QApplication::font().family());
    QVERIFY(m_box->WebLabel->font().bold());
    QCOMPARE(m_box->WebLabel->font().pixelSize(), 11);
    QVERIFY(!m_box->Label1->font().bold());

    const QPalette savedPalette = QApplication::palette();
    const QFont savedFont = QApplication::font();
    // The roles get four different colours, so that a label or background painted from the wrong
    // role shows up. Button is expected behind and WindowText for the texts, while ButtonText must
    // not appear in them.
    QPalette desktop = savedPalette;
    desktop.setColor(QPalette::Button, QColor(10, 20, 30));
    desktop.setColor(QPalette::Window, QColor(200, 200, 200));
    desktop.setColor(QPalette::WindowText, QColor(40, 50, 60));
    desktop.setColor(QPalette::ButtonText, QColor(250, 0, 0));
    QApplication::setPalette(desktop);
    QFont wide(QStringLiteral("DejaVu Sans Mono"));
    // Far from the box's size on purpose: the box has to take over the family and still keep its
    // 11 pixels.
    wide.setPointSize(30);
    QApplication::setFont(wide);
    // Lets events posted in answer to the change be handled before anything is read.
    QCoreApplication::processEvents();

    // Everything is read into locals first and compared after the desktop's look is restored. A
    // QCOMPARE that fails leaves the function at once, and would leave the changed palette and
    // font to the tests that follow.
    const QColor background = m_box->palette().color(m_box->backgroundRole());
    QList<QColor> texts;
    for (const QLabel* label : m_box->findChildren<QLabel*>()) {
        // A label without text, such as one that shows a picture, has no text colour to check.
        if (!label->text().isEmpty())
            texts << label->palette().color(label->foregroundRole());
    }
    const QFont font = m_box->font();
    const int label1Width = m_box->Label1->width();
    // Worked out while the other font is in force, as Label1's width has to be compared with its
    // text in that font.
    const int wideLabel1Width = QFontMetrics(m_box->Label1->font()).horizontalAdvance(m_box->Label1->text());
    QApplication::setPalette(savedPalette);
    QApplication::setFont(savedFont);
    QCoreApplication::processEvents();

    QCOMPARE(background, QColor(10, 20, 30));
    QCOMPARE(texts.size(), 7); // the title and Label1 to Label6
    for (const QColor& text : texts)
        QCOMPARE(text, QColor(40, 50, 60));
    QCOMPARE(font.family(), wide.family());
    QCOMPARE(font.pixelSize(), 11);
    QCOMPARE(label1Width, wideLabel1Width);
    // The way back counts too: with the old font restored, the label has to fit its text again and
    // not keep the other width.
    QCOMPARE(m_box->Label1->width(), m_box->Label1->fontMetrics().horizontalAdvance(m_box->Label1->text()));
}

void AboutTest::iconIsOpaqueAndFilled()
{
    const QPixmap pixmap = m_box->AppIcon->pixmap();
    QVERIFY(!pixmap.isNull());
    // The size in logical pixels: a 64x64 picture with a device pixel ratio of 2 counts as 32x32.
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(32, 32));
    const QImage image = pixmap.toImage();
    QVERIFY(!image.hasAlphaChannel());
    // An unreadable picture would leave the fill colour everywhere.
    QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2) != QColor(Qt::black) ||
            image.pixelColor(0, 0) != QColor(Qt::black));
}

// No component but the title and the icon shows a tooltip: a tooltip request, as the style makes one when
// the pointer rests, brings up nothing anywhere (the two hints come by their own timing, below), and no
// other component carries a hint text.
void AboutTest::onlyTitleAndIconShowATooltip()
{
    showAndWait();
    QList<QWidget*> widgets = m_box->findChildren<QWidget*>();
    // findChildren() leaves out the box itself, which could show a hint of its own.
    widgets << m_box;
    for (QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        const QString name = widget->objectName();
        const QPoint inside = widget->rect().center();
        QHelpEvent request(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
        // sendEvent() delivers at once, so a tooltip shown in answer is there on the next line. It
        // is put away before the next widget's turn, or it would be blamed on that one.
        QApplication::sendEvent(widget, &request);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(name, shown)));
        // The title and the icon may carry a hint text, but the request above must bring up
        // nothing for them either.
        if (name != QLatin1String("WebLabel") && name != QLatin1String("AppIcon"))
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(name));
    }
}

void AboutTest::tooltipShowsAfterRest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    QTest::newRow("WebLabel") << "WebLabel"
                              << "RX Library Web Site";
    QTest::newRow("AppIcon") << "AppIcon"
                             << "Click twice here!";
}

void AboutTest::tooltipShowsAfterRest()
{
    QFETCH(QString, name);
    QFETCH(QString, hint);
    showAndWait();
    QWidget* widget = child(name);
    QVERIFY(widget);

    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    // Made by hand, so the test does not hang on where the real pointer is. The three positions
    // are the same point in the widget, the box and the screen.
    QEnterEvent enter(inside, widget->mapTo(m_box, inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
    // The hint has to wait for the rest: one that came with the enter event itself fails here.
    QVERIFY(!QToolTip::isVisible());
    QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    QCOMPARE(QToolTip::text(), hint);

    // A click does nothing but put the hint away.
    QTest::mouseClick(widget, Qt::LeftButton, {}, inside.toPoint());
    QTest::mouseDClick(widget, Qt::LeftButton, {}, inside.toPoint());
    // The hint may take a moment to go, so this waits for it instead of checking once.
    QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    QVERIFY(m_box->isVisible());
}

void AboutTest::keys_data()
{
    QTest::addColumn<QString>(
        "target"); // the focused OK button, or the box when nothing inside has the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    const Qt::KeyboardModifiers none;
    QTest::newRow("Return") << "OKButton" << int(Qt::Key_Return) << none << true;
    // Keypad keys carry KeypadModifier, so this row must close although a modifier is set; with
    // Shift added, further down, it must not.
    QTest::newRow("keypad Enter") << "OKButton" << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << "OKButton" << int(Qt::Key_Space) << none << true;
    QTest::newRow("Shift+Return") << "OKButton" << int(Qt::Key_Return)
                                  << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Return") << "OKButton" << int(Qt::Key_Return)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("Alt+Return") << "OKButton" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier)
                                << false;
    QTest::newRow("Shift+keypad Enter")
        << "OKButton" << int(Qt::Key_Enter) << (Qt::KeypadModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Escape") << "OKButton" << int(Qt::Key_Escape) << none << false;
    // The key goes to the box itself here. Return has to reach the OK button from there, while
    // Space works just on the button and does nothing in its row below.
    QTest::newRow("box Return") << "AboutBox" << int(Qt::Key_Return) << none << true;
    QTest::newRow("box Ctrl+Return") << "AboutBox" << int(Qt::Key_Return)
                                     << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    QTest::newRow("box Space") << "AboutBox" << int(Qt::Key_Space) << none << false;
    QTest::newRow("box Escape") << "AboutBox" << int(Qt::Key_Escape) << none << false;
}

void AboutTest::keys()
{
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    showAndWait();
    // The rows for OKButton describe a focused button, so that has to be true before the key is
    // sent.
    QCOMPARE(QApplication::focusWidget(), m_box->OKButton);
    // child() searches inside the box and would not find the box under its own name.
    QWidget* receiver = target == QLatin1String("AboutBox") ? static_cast<QWidget*>(m_box) : child(target);
    QSignalSpy clicks(m_box->OKButton, &QPushButton::clicked);

    QTest::keyClick(receiver, Qt::Key(key), modifiers);
    QCOMPARE(m_box->isVisible(), !closes);
    // Closing has to come about through one click of OK: a key that hid the box by another way, or
    // clicked twice, fails here.
    QCOMPARE(clicks.count(), closes ? 1 : 0);
}

void AboutTest::windowManagerCloseIsRefused()
{
    showAndWait();
    // The call QDialog makes for Escape; the box has to stay open.
    m_box->reject();
    QVERIFY(m_box->isVisible());

    QCloseEvent fromWindowManager;
    // Marks the event as coming from the window system, which is what tells a user's close from
    // one made by the program.
    QSpontaneKeyEvent::setSpontaneous(&fromWindowManager);
    qApp->notify(m_box, &fromWindowManager); // sendEvent() would clear the spontaneous flag
    QVERIFY(!fromWindowManager.isAccepted());
    QVERIFY(m_box->isVisible());

    // Quitting closes every window this way; the box must not hold the program open.
    QVERIFY(m_box->windowHandle()->close());
    QVERIFY(!m_box->isVisible());
}

void AboutTest::okButtonHidesAndKeepsTheBox()
{
    showAndWait();
    QTest::mouseClick(m_box->OKButton, Qt::LeftButton);
    QVERIFY(!m_box->isVisible());
    // Still the same object under the owner: OK hides the box and does not delete it.
    QVERIFY(m_owner->findChild<ui::TAboutBox*>() == m_box);
    showAndWait();
    QVERIFY(m_box->isVisible());
}

void AboutTest::showBoxWhenHiddenActivatesWithFocusOnOk()
{
    QVERIFY(!m_box->isVisible());
    showAndWait();
    QVERIFY(m_box->isVisible());
    QCOMPARE(QApplication::activeWindow(), m_box);
    QCOMPARE(QApplication::focusWidget(), m_box->OKButton);
    QVERIFY(m_box->OKButton->isDefault());
}

void AboutTest::showBoxWhileVisibleChangesNothing()
{
    showAndWait();
    const QPoint place = m_box->pos();
    // The owner takes over as the active window, so that a showBox() that activated the box again
    // would be noticed.
    m_owner->show();
    m_owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));

    m_box->showBox();
    // There is no event to wait for when nothing should happen; the pause gives an unwanted
    // activation time to arrive.
    QTest::qWait(50);
    QCOMPARE(QApplication::activeWindow(), m_owner.get());
    QVERIFY(m_box->isVisible());
    QCOMPARE(m_box->pos(), place);
}

void AboutTest::firstShowCentresThenKeepsUsersPlace()
{
    showAndWait();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = m_box->frameGeometry();
    // One pixel of play, because halves are rounded: on a screen 1920 wide, whose centre reads
    // 959, a frame of 301 may start at 809 or 810 and its centre then reads 959 or 960.
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1 &&
                 qAbs(frame.center().y() - screen.center().y()) <= 1,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(screen.width())
                            .arg(screen.height())));

    // Stands for the user dragging the box away; a later show that centred it again would miss
    // this place.
    m_box->move(screen.topLeft() + QPoint(40, 30));
    m_box->OKButtonClick();
    showAndWait();
    QCOMPARE(m_box->pos(), screen.topLeft() + QPoint(40, 30));
}

void AboutTest::hidingTheOwnerLeavesTheBoxOpen()
{
    // Both windows have to be up before the owner is hidden, or its hiding would put nothing to
    // the test.
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get()));
    showAndWait();
    m_owner->hide();
    QVERIFY(m_box->isVisible());
}

// The class with Q_OBJECT is in this source file, so its moc output is included here too. The
// tests defined below need no more than their declarations in the class.
QTEST_MAIN(AboutTest)
#include "AboutTest.moc"

// A box that the user cannot see any more comes back, active with the focus on OK, at its place when
// that is on a screen and centred again when it is not.
void AboutTest::showBoxBringsBackALostBox_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<QPoint>("offset"); // from the screen's top-left corner
    QTest::addColumn<bool>("centredAgain");

    QTest::newRow("minimised in place") << true << QPoint(40, 30) << false;
    // Offsets this large count on no screen of the test machine reaching that far.
    QTest::newRow("past the right and bottom edges") << false << QPoint(5000, 5000) << true;
    QTest::newRow("past the left and top edges") << false << QPoint(-2000, -2000) << true;
    QTest::newRow("minimised off every screen") << true << QPoint(5000, 0) << true;
}

void AboutTest::showBoxBringsBackALostBox()
{
    QFETCH(bool, minimised);
    QFETCH(QPoint, offset);
    QFETCH(bool, centredAgain);

    showAndWait();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Where the first show put the box, taken before it is moved: the place expected again when
    // the box was lost off screen.
    const QPoint centred = m_box->pos();
    m_box->move(screen.topLeft() + offset);
    if (minimised)
        m_box->showMinimized();
    // With the owner active first, the box can become active later through showBox() alone.
    m_owner->show();
    m_owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));
    // Has to be false for the row minimised in place as well: a minimised box does not count as on
    // screen, even if its position is.
    QVERIFY(!m_box->onScreen());

    m_box->showBox();
    QVERIFY(QTest::qWaitForWindowActive(m_box));
    QVERIFY(!m_box->isMinimized());
    QVERIFY(m_box->onScreen());
    QCOMPARE(QApplication::focusWidget(), m_box->OKButton);
    QCOMPARE(m_box->pos(), centredAgain ? centred : screen.topLeft() + offset);
}

// Above ordinary windows while the program is active, an ordinary window while another program is or
// while one of the program's modal boxes is open.
void AboutTest::layerFollowsTheProgram()
{
    showAndWait();
    QVERIFY(desktop::staysOnTop(m_box));

    QDialog modal(m_owner.get());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    // Checked straight after show(), with no events processed in between, so the layer has to
    // change at once.
    QVERIFY(!desktop::staysOnTop(m_box));
    modal.hide();
    QVERIFY(desktop::staysOnTop(m_box));
    // The counterpart to the modal box: an ordinary dialog of the program must leave the layer
    // alone.
    QDialog modeless(m_owner.get());
    modeless.show();
    QVERIFY(desktop::staysOnTop(m_box));
    modeless.hide();

    // Emitted by hand, which saves a second program; the application's real state stays as it is,
    // so the box has to go by the signal's argument.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive); // another program became active
    QVERIFY(!desktop::staysOnTop(m_box));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(desktop::staysOnTop(m_box));
}
