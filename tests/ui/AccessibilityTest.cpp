#include "controls/SpinEdit.h"
#include "ui/About.h"
#include "ui/AlarmUnit.h"

#include <QAccessible>
#include <QTest>
#include <memory>

// What a screen reader gets through QAccessible; what it reads over AT-SPI end to end is
// tests/e2e/test_screen_reader.sh.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fieldTextPartSaysTheSame();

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

// The focus lands in the field's text part, so that is what a screen reader announces on Tab.
void AccessibilityTest::fieldTextPartSaysTheSame()
{
    for (int r = 0; r < 2; ++r) {
        for (controls::TSpinEdit* field : m_form->row(r).fields) {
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

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
