#include "ui/About.h"

#include "platform/WindowHints.h"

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
    void init();
    void cleanup();

    void fixedTexts_data();
    void fixedTexts();
    void makerTexts_data();
    void makerTexts();
    void oneLineTextsFit_data();
    void oneLineTextsFit();
    void geometry_data();
    void geometry();
    void windowIsFixedDialogWithoutButtons();
    void lookFollowsDesktop();
    void iconIsOpaqueAndFilled();

    void tooltipsOnlyOnTitleAndIcon();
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
    void showAndWait();
    QWidget* child(const QString& name) const;

    std::unique_ptr<QWidget> m_owner;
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
    QToolTip::hideText();
    m_owner.reset();
    m_box = nullptr;
}

void AboutTest::showAndWait()
{
    m_box->showBox();
    QVERIFY(QTest::qWaitForWindowActive(m_box));
}

QWidget* AboutTest::child(const QString& name) const
{
    auto* widget = m_box->findChild<QWidget*>(name);
    if (!widget)
        qWarning("no component %s", qPrintable(name));
    return widget;
}

void AboutTest::fixedTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("OKButton") << "OKButton"
                              << "OK";
    QTest::newRow("WebLabel") << "WebLabel"
                              << "ZARN-Alarm";
    QTest::newRow("Label1") << "Label1"
                            << " Version 1.03";
    QTest::newRow("Label3") << "Label3"
                            << "Возможность установить два\n"
                               "времени для срабатывания \n"
                               "будильника. Сигнал будильника -\n"
                               "MP3-файл под именем Default.mp3";
    QTest::newRow("Label4") << "Label4"
                            << "Contact points are: ";
}

void AboutTest::fixedTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(m_box->windowTitle(), QStringLiteral("О программе"));
    QWidget* widget = child(name);
    QVERIFY(widget);
    QCOMPARE(widget->property("text").toString(), text);
}

void AboutTest::makerTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("author") << "Label2"
                            << "^\\S.*ZARN Alarm developers$";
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
    QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
    if (label->wordWrap())
        QVERIFY(label->heightForWidth(label->width()) <= label->height() + 1);
}

void AboutTest::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect"); // a width and height of -1: sized to the text, left and top kept
    QTest::newRow("OKButton") << "OKButton"
                              << "AboutBox" << QRect(111, 196, 75, 25);
    QTest::newRow("Panel2") << "Panel2"
                            << "AboutBox" << QRect(8, 8, 281, 185);
    QTest::newRow("WebLabel") << "WebLabel"
                              << "Panel2" << QRect(88, 10, 185, 15);
    QTest::newRow("AppIcon") << "AppIcon"
                             << "Panel2" << QRect(12, 8, 32, 32);
    QTest::newRow("Label3") << "Label3"
                            << "Panel2" << QRect(93, 28, -1, -1);
    QTest::newRow("Label1") << "Label1"
                            << "Panel2" << QRect(13, 76, -1, -1);
    QTest::newRow("Label2") << "Label2"
                            << "Panel2" << QRect(13, 95, -1, -1);
    QTest::newRow("Bevel1") << "Bevel1"
                            << "Panel2" << QRect(5, 120, 271, 2);
    QTest::newRow("Label4") << "Label4"
                            << "Panel2" << QRect(16, 128, 250, 13);
    QTest::newRow("Label5") << "Label5"
                            << "Panel2" << QRect(16, 147, 250, 13);
    QTest::newRow("Label6") << "Label6"
                            << "Panel2" << QRect(8, 164, 250, 13);
}

void AboutTest::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    showAndWait();
    QWidget* widget = child(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->pos(), rect.topLeft());
    if (rect.width() >= 0) {
        QCOMPARE(widget->size(), rect.size());
    } else {
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label);
        const QSize text = label->fontMetrics().size(0, label->text());
        QVERIFY2(widget->width() >= text.width() && widget->height() >= text.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(widget->width()).arg(widget->height())));
    }
    // Nothing may run over the panel's bevels, whatever the desktop's font.
    if (parent == QLatin1String("Panel2"))
        QVERIFY2(m_box->Panel2->rect().adjusted(2, 2, -2, -2).contains(widget->geometry()),
                 qPrintable(QStringLiteral("right edge %1").arg(widget->geometry().right())));
}

void AboutTest::windowIsFixedDialogWithoutButtons()
{
    showAndWait();
    QCOMPARE(m_box->size(), QSize(298, 225));
    QCOMPARE(m_box->minimumSize(), QSize(298, 225));
    QCOMPARE(m_box->maximumSize(), QSize(298, 225));
    QVERIFY(!m_box->isModal());
    QVERIFY(m_box->isWindow());
    QCOMPARE(m_box->parentWidget(), m_owner.get());

    // A dialog by its type on the desktop, not by Qt's: Qt would make a dialog the transient of the
    // always-on-top main window, where nothing could come in front of it.
    const Qt::WindowFlags flags = m_box->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    for (const auto absent :
         {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint, Qt::WindowStaysOnTopHint})
        QVERIFY(!flags.testFlag(absent));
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
    QPalette desktop = savedPalette;
    desktop.setColor(QPalette::Button, QColor(10, 20, 30));
    desktop.setColor(QPalette::Window, QColor(200, 200, 200));
    desktop.setColor(QPalette::WindowText, QColor(40, 50, 60));
    desktop.setColor(QPalette::ButtonText, QColor(250, 0, 0));
    QApplication::setPalette(desktop);
    QFont wide(QStringLiteral("DejaVu Sans Mono"));
    wide.setPointSize(30);
    QApplication::setFont(wide);
    QCoreApplication::processEvents();

    const QColor background = m_box->palette().color(m_box->backgroundRole());
    QList<QColor> texts;
    for (const QLabel* label : m_box->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->palette().color(label->foregroundRole());
    }
    const QFont font = m_box->font();
    const int label1Width = m_box->Label1->width();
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
    QCOMPARE(m_box->Label1->width(), m_box->Label1->fontMetrics().horizontalAdvance(m_box->Label1->text()));
}

void AboutTest::iconIsOpaqueAndFilled()
{
    const QPixmap pixmap = m_box->AppIcon->pixmap();
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(32, 32));
    const QImage image = pixmap.toImage();
    QVERIFY(!image.hasAlphaChannel());
    // An unreadable picture would leave the fill colour everywhere.
    QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2) != QColor(Qt::black) ||
            image.pixelColor(0, 0) != QColor(Qt::black));
}

void AboutTest::tooltipsOnlyOnTitleAndIcon()
{
    QList<QWidget*> widgets = m_box->findChildren<QWidget*>();
    widgets << m_box;
    for (QWidget* widget : widgets) {
        const QString name = widget->objectName();
        if (name == QLatin1String("WebLabel")) {
            QCOMPARE(widget->toolTip(), QStringLiteral("RX Library Web Site"));
        } else if (name == QLatin1String("AppIcon")) {
            QCOMPARE(widget->toolTip(), QStringLiteral("Click twice here!"));
        } else {
            QVERIFY2(widget->toolTip().isEmpty(), qPrintable(name));
            continue;
        }
        QCOMPARE(widget->toolTipDuration(), 2500);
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
    QEnterEvent enter(inside, widget->mapTo(m_box, inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
    QVERIFY(!QToolTip::isVisible());
    QVERIFY(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    QCOMPARE(QToolTip::text(), hint);

    // A click does nothing but put the hint away.
    QTest::mouseClick(widget, Qt::LeftButton, {}, inside.toPoint());
    QTest::mouseDClick(widget, Qt::LeftButton, {}, inside.toPoint());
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
    QCOMPARE(QApplication::focusWidget(), m_box->OKButton);
    QWidget* receiver = target == QLatin1String("AboutBox") ? static_cast<QWidget*>(m_box) : child(target);
    QSignalSpy clicks(m_box->OKButton, &QPushButton::clicked);

    QTest::keyClick(receiver, Qt::Key(key), modifiers);
    QCOMPARE(m_box->isVisible(), !closes);
    QCOMPARE(clicks.count(), closes ? 1 : 0);
}

void AboutTest::windowManagerCloseIsRefused()
{
    showAndWait();
    m_box->reject();
    QVERIFY(m_box->isVisible());

    QCloseEvent fromWindowManager;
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
    m_owner->show();
    m_owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));

    m_box->showBox();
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
    QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1 &&
                 qAbs(frame.center().y() - screen.center().y()) <= 1,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(screen.width())
                            .arg(screen.height())));

    m_box->move(screen.topLeft() + QPoint(40, 30));
    m_box->OKButtonClick();
    showAndWait();
    QCOMPARE(m_box->pos(), screen.topLeft() + QPoint(40, 30));
}

void AboutTest::hidingTheOwnerLeavesTheBoxOpen()
{
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get()));
    showAndWait();
    m_owner->hide();
    QVERIFY(m_box->isVisible());
}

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
    const QPoint centred = m_box->pos();
    m_box->move(screen.topLeft() + offset);
    if (minimised)
        m_box->showMinimized();
    m_owner->show();
    m_owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_owner.get()));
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
    QVERIFY(platform::staysOnTop(m_box));

    QDialog modal(m_owner.get());
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    QVERIFY(!platform::staysOnTop(m_box));
    modal.hide();
    QVERIFY(platform::staysOnTop(m_box));
    QDialog modeless(m_owner.get());
    modeless.show();
    QVERIFY(platform::staysOnTop(m_box));
    modeless.hide();

    emit qApp->applicationStateChanged(Qt::ApplicationInactive); // another program became active
    QVERIFY(!platform::staysOnTop(m_box));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QVERIFY(platform::staysOnTop(m_box));
}
