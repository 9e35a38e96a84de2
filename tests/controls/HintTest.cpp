#include "controls/Hint.h"

#include <QHelpEvent>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <memory>

// Whether a control shows its hint the program's way: not when the style asks for a tooltip, but once the
// pointer has rested on it, and only one hint however often it is set.
class HintTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void restingHint_data();
    void restingHint();
};

void HintTest::cleanup()
{
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

void HintTest::restingHint_data()
{
    QTest::addColumn<bool>("withChildren");
    QTest::addColumn<int>("times");
    QTest::newRow("a plain control") << false << 1;
    // A spin box already owns its editor and arrows when it is given its hint.
    QTest::newRow("a control with children") << true << 1;
    QTest::newRow("set twice") << true << 2;
}

void HintTest::restingHint()
{
    QFETCH(bool, withChildren);
    QFETCH(int, times);
    std::unique_ptr<QWidget> control =
        withChildren ? std::make_unique<QSpinBox>() : std::make_unique<QWidget>();
    QCOMPARE(!control->children().isEmpty(), withChildren);
    control->resize(80, 24);
    control->show();
    QVERIFY(QTest::qWaitForWindowExposed(control.get()));
    // Set again, a hint takes the new text and adds no second watch (the watch is the control's child).
    controls::setHint(control.get(), times > 1 ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
    const qsizetype parts = control->children().size();
    for (int i = 1; i < times; ++i)
        controls::setHint(control.get(), QStringLiteral("Включить"));
    QCOMPARE(control->children().size(), parts);
    QCOMPARE(control->toolTip(), QStringLiteral("Включить"));

    // The style's immediate tooltip is held back...
    const QPoint inside(10, 10);
    QHelpEvent ask(QEvent::ToolTip, inside, control->mapToGlobal(inside));
    QCoreApplication::sendEvent(control.get(), &ask);
    QVERIFY(!QToolTip::isVisible());

    // ...and the hint comes once the pointer rests.
    QTest::mouseMove(control.get(), QPoint(2, 2)); // the pointer comes in from where the last row left it
    QTest::mouseMove(control.get(), inside);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 2000);
    QCOMPARE(QToolTip::text(), QStringLiteral("Включить"));

    // A click puts it away.
    QTest::mouseClick(control.get(), Qt::LeftButton, {}, inside);
    QTRY_VERIFY(!QToolTip::isVisible());
}

QTEST_MAIN(HintTest)
#include "HintTest.moc"
