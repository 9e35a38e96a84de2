/*
 * Checks when an unseen alarm window leads to desktop notices and when those notices come down
 * again. Real widgets are shown and activated through the window system, while a fake notifier and
 * a hand-fired timer stand in for the desktop and the grace period, so no test waits the grace
 * out. A test typically gives one of the two windows the focus, makes calls under integer keys,
 * fires the check and compares what the notifier holds. The fake notifier also fails a test that
 * withdraws a notice it does not hold.
 */
#include "desktop/WindowAttention.h"

#include "FakeTimer.h"
#include "desktop/Notifier.h"
#include "desktop/WindowHints.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

using desktop::WindowAttention;

// Keeps what the desktop would show: one notice per key.
class FakeNotifier : public desktop::Notifier
{
public:
    struct Notice
    {
        QString summary, body;
        // Needed by the QHash comparison in windowKeptBackGetsANoticePerKey, which compares texts
        // as well as keys.
        bool operator==(const Notice&) const = default;
    };

    // A second notice under the same key replaces the first in the map, yet still counts in
    // posted.
    void notify(int key, const QString& summary, const QString& body) override
    {
        up.insert(key, Notice{summary, body});
        ++posted;
    }
    // Strict on purpose: a repeated withdrawal fails the running test here, even where the test
    // body has no check of its own.
    void withdraw(int key) override { QVERIFY2(up.remove(key), "withdrew a notice that was not up"); }
    // The notice goes before the signal is emitted, so a listener that withdraws the chosen key
    // fails the test.
    void choose(int key)
    {
        up.remove(key);
        emit chosen(key);
    }

    QHash<int, Notice> up;
    int posted = 0;
};

class WindowAttentionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowThatCameForwardNeedsNoNotice();
    void windowKeptBackGetsANoticePerKey_data();
    void windowKeptBackGetsANoticePerKey();
    void activationWithinTheGraceCancelsTheNotice();
    void activationWithdrawsEveryNotice();
    void unansweredNoticeWakesNothing();
    void windowRestoredTakesTheNoticesDown();
    void withdrawingOneKeyLeavesTheOther();
    void choosingANoticeAsksForTheWindow();

private:
    void activate(QWidget* window);
    void putUpBoth();

    std::unique_ptr<QWidget> m_window, m_other;
    std::unique_ptr<FakeNotifier> m_notifier;
    std::unique_ptr<FakeTimer> m_check;
    std::unique_ptr<WindowAttention> m_attention;
};

// The object under test is built last, from the window, notifier and timer it is given by
// reference.
void WindowAttentionTest::init()
{
    m_window = std::make_unique<QWidget>();
    m_other = std::make_unique<QWidget>();
    m_window->setGeometry(0, 0, 200, 100);
    m_other->setGeometry(300, 0, 200, 100);
    m_notifier = std::make_unique<FakeNotifier>();
    m_check = std::make_unique<FakeTimer>();
    m_attention = std::make_unique<WindowAttention>(*m_window, *m_notifier, *m_check);
}

// The reverse of init(): the object under test goes first, while everything it was given still
// exists.
void WindowAttentionTest::cleanup()
{
    m_attention.reset();
    m_check.reset();
    m_notifier.reset();
    m_other.reset();
    m_window.reset();
}

// A failed wait returns from this helper only: the test is marked as failed, but its caller runs
// on.
void WindowAttentionTest::activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Leaves keys 0 and 1 up with the other window active, the starting point of several tests.
void WindowAttentionTest::putUpBoth()
{
    activate(m_other.get());
    m_attention->call(0, QStringLiteral("first"), QStringLiteral("07:00:00"));
    m_attention->call(1, QStringLiteral("second"), QStringLiteral("08:00:00"));
    m_check->fire();
    QCOMPARE(m_notifier->up.size(), 2);
}

void WindowAttentionTest::windowThatCameForwardNeedsNoNotice()
{
    activate(m_window.get());
    m_attention->call(0, QStringLiteral("first"), QStringLiteral("07:00:00"));
    QVERIFY(!m_check->isActive());
    QCOMPARE(m_notifier->posted, 0);
}

void WindowAttentionTest::windowKeptBackGetsANoticePerKey_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("behind another program's window") << "behind";
    QTest::newRow("minimised") << "minimised";
    QTest::newRow("hidden") << "hidden";
}

void WindowAttentionTest::windowKeptBackGetsANoticePerKey()
{
    QFETCH(QString, state);
    // Shown and active first, so that each row starts from a window that then loses its place. The
    // "behind" row matches neither branch below and differs only by the other window's activation.
    activate(m_window.get());
    if (state == QLatin1String("minimised"))
        m_window->showMinimized();
    else if (state == QLatin1String("hidden"))
        m_window->hide();
    activate(m_other.get());

    m_attention->call(1, QStringLiteral("second"), QStringLiteral("08:00:00"));
    QCOMPARE(m_check->delay(), WindowAttention::grace);
    QCOMPARE(m_notifier->posted, 0); // the desktop gets its chance first
    m_attention->call(0, QStringLiteral("first"), QStringLiteral("07:00:00"));
    QCOMPARE(m_check->delay(), WindowAttention::grace); // one check for both, not pushed back
    m_check->fire();

    using N = FakeNotifier::Notice;
    const QHash<int, N> expected{{0, N{QStringLiteral("first"), QStringLiteral("07:00:00")}},
                                 {1, N{QStringLiteral("second"), QStringLiteral("08:00:00")}}};
    QCOMPARE(m_notifier->up, expected);
}

void WindowAttentionTest::activationWithinTheGraceCancelsTheNotice()
{
    activate(m_other.get());
    m_attention->call(0, QStringLiteral("first"), QStringLiteral("07:00:00"));
    QVERIFY(m_check->isActive());
    activate(m_window.get());
    QVERIFY(!m_check->isActive());
    QCOMPARE(m_notifier->posted, 0);
}

void WindowAttentionTest::activationWithdrawsEveryNotice()
{
    putUpBoth();
    activate(m_window.get());
    QVERIFY(m_notifier->up.isEmpty());

    // Once withdrawn they stay withdrawn: another activation asks nothing of the notifier.
    activate(m_other.get());
    // A second withdrawal of key 0 or 1 would fail inside the fake notifier, not at the check
    // below.
    activate(m_window.get());
    QVERIFY(m_notifier->up.isEmpty());
}

// A notice left unanswered overnight wakes the program for nothing: no look is due while it is up.
void WindowAttentionTest::unansweredNoticeWakesNothing()
{
    putUpBoth();
    QVERIFY(!m_check->isActive());
    m_attention->withdraw(0);
    QVERIFY(!m_check->isActive());
}

// Qt may count the window as active while it is minimised: its return is seen when its state changes.
void WindowAttentionTest::windowRestoredTakesTheNoticesDown()
{
    activate(m_window.get());
    m_window->showMinimized();
    // Makes sure the case is set up: the call must find the window not in front.
    QVERIFY(!desktop::inFront(*m_window));
    m_attention->call(0, QStringLiteral("first"), QStringLiteral("07:00:00"));
    m_check->fire();
    QCOMPARE(m_notifier->up.size(), 1);
    m_window->showNormal();
    // Polled, because the state change may arrive from the window system after showNormal() has
    // returned.
    QTRY_VERIFY(m_notifier->up.isEmpty());
}

void WindowAttentionTest::withdrawingOneKeyLeavesTheOther()
{
    putUpBoth();
    m_attention->withdraw(0);
    QCOMPARE(m_notifier->up.keys(), QList<int>{1});
    m_attention->withdraw(0); // nothing left to take down

    // A key withdrawn before its check never reaches the desktop.
    m_attention->call(0, QStringLiteral("first"), QStringLiteral("07:00:00"));
    m_attention->withdraw(0);
    m_check->fire();
    // Key 1 has been up since putUpBoth(), so it must survive both the withdrawal of key 0 and the
    // fired check.
    QCOMPARE(m_notifier->up.keys(), QList<int>{1});

    m_attention->withdraw(1);
    QVERIFY(!m_check->isActive()); // nothing left to look after
}

void WindowAttentionTest::choosingANoticeAsksForTheWindow()
{
    putUpBoth();
    QSignalSpy restore(m_attention.get(), &WindowAttention::restoreRequested);
    // Removes key 1 and leaves key 0 up, so the activation below may withdraw 0 but must not ask
    // for 1 again.
    m_notifier->choose(1);
    QCOMPARE(restore.size(), 1);
    // The chosen notice is gone by the desktop's hand; the window's return takes down the rest.
    activate(m_window.get());
    QVERIFY(m_notifier->up.isEmpty());
}

QTEST_MAIN(WindowAttentionTest)
#include "WindowAttentionTest.moc"
