#include "platform/RxClock.h"
#include "platform/SpinEdit.h"
#include "ui/About.h"
#include "ui/AlarmUnit.h"

#include <QAccessible>
#include <QTest>
#include <memory>

// What a screen reader gets through QAccessible from every control of both windows.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void fieldTextPartSaysTheSame();
    void clockNameIsTheShownTime();

private:
    static QAccessibleInterface* accessible(QObject* object);

    std::unique_ptr<ui::TForm1> m_form;
    ui::TAboutBox* m_about = nullptr;
};

void AccessibilityTest::initTestCase()
{
    // Offscreen there is no screen reader asking; without this the interfaces are never built.
    QAccessible::setActive(true);
}

void AccessibilityTest::init()
{
    m_form = std::make_unique<ui::TForm1>();
    m_about = new ui::TAboutBox(m_form.get());
}

void AccessibilityTest::cleanup()
{
    m_form.reset();
    m_about = nullptr;
}

QAccessibleInterface* AccessibilityTest::accessible(QObject* object)
{
    QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    if (!iface)
        qFatal("no accessible interface");
    return iface;
}

void AccessibilityTest::controls_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    const auto box = int(QAccessible::CheckBox);
    const auto button = int(QAccessible::Button);
    QTest::newRow("CheckBox1") << "CheckBox1" << box << "Включить/Выключить будильник 1"
                               << "Включить/Выключить будильник 1";
    QTest::newRow("CheckBox2") << "CheckBox2" << box << "Включить/Выключить будильник 2"
                               << "Включить/Выключить будильник 2";
    QTest::newRow("BitBtn1") << "BitBtn1" << button << "О программе"
                             << "О программе";
    QTest::newRow("BitBtn3") << "BitBtn3" << button << "Проигрывание мелодии"
                             << "Проигрывание мелодии";
    QTest::newRow("BitBtn4") << "BitBtn4" << button << "Пауза в проигрывании"
                             << "Пауза в проигрывании";
    QTest::newRow("BitBtn5") << "BitBtn5" << button << "Скрыть программу в трее"
                             << "Скрыть программу в трее";

    const char* units[3][2] = {{"час", "Час срабатывания, от 0 до 23"},
                               {"минута", "Минута срабатывания, от 0 до 59"},
                               {"секунда", "Секунда срабатывания, от 0 до 59"}};
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 3; ++i) {
            const QString edit = QStringLiteral("Edit%1").arg(r * 3 + i + 1);
            QTest::newRow(qPrintable(edit))
                << edit << int(QAccessible::Client)
                << QStringLiteral("Будильник %1: %2").arg(r + 1).arg(QString::fromUtf8(units[i][0]))
                << QStringLiteral("%1, будильник %2").arg(QString::fromUtf8(units[i][1])).arg(r + 1);
        }
    }

    QTest::newRow("RxClock1") << "RxClock1" << int(QAccessible::Clock) << QString() << "Текущее время";
    QTest::newRow("OKButton") << "OKButton" << button << "OK"
                              << "Closes the About box";
    QTest::newRow("AppIcon") << "AppIcon" << int(QAccessible::Graphic) << "ZARN-Alarm icon"
                             << "Click twice here!";
    QTest::newRow("WebLabel") << "WebLabel" << int(QAccessible::StaticText) << "ZARN-Alarm"
                              << "RX Library Web Site";
}

void AccessibilityTest::controls()
{
    QFETCH(QString, object);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);

    QWidget* widget = m_form->findChild<QWidget*>(object);
    QVERIFY2(widget, qPrintable(object));
    QAccessibleInterface* iface = accessible(widget);
    QCOMPARE(int(iface->role()), role);
    if (name.isEmpty()) // the clock: checked against its text below
        QVERIFY(!iface->text(QAccessible::Name).isEmpty());
    else
        QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
}

// The focus lands in the field's text part, so that is what a screen reader announces on Tab.
void AccessibilityTest::fieldTextPartSaysTheSame()
{
    for (int r = 0; r < 2; ++r) {
        for (platform::TSpinEdit* field : m_form->row(r).fields) {
            QWidget* text = field->focusProxy();
            QVERIFY(text);
            QAccessibleInterface* iface = accessible(text);
            QCOMPARE(int(iface->role()), int(QAccessible::EditableText));
            QCOMPARE(iface->text(QAccessible::Name), accessible(field)->text(QAccessible::Name));
            QCOMPARE(iface->text(QAccessible::Description),
                     accessible(field)->text(QAccessible::Description));
        }
    }
}

void AccessibilityTest::clockNameIsTheShownTime()
{
    platform::TRxClock* clock = m_form->RxClock1;
    QTime now(7, 5, 9);
    clock->setClock([&now] { return QDateTime(QDate(2024, 3, 1), now); });
    clock->setSeparator(QStringLiteral("."));
    QAccessibleInterface* iface = accessible(clock);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("07.05.09"));
    QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("07.05.09"));

    // A later second reads as the new time, not a cached one.
    now = QTime(23, 59, 58);
    clock->setSeparator(QStringLiteral(":"));
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("23:59:58"));
    QCOMPARE(iface->text(QAccessible::Name), clock->text());
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
