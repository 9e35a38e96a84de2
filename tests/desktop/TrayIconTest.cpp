#include "desktop/TrayIcon.h"

#include "FakeTimer.h"
#include "desktop/TrayHost.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using desktop::TRxTrayIcon;

namespace {

// A notification area that the test makes come and go.
class FakeHost : public desktop::TrayHost
{
public:
    bool present() override { return there; }
    void show() override
    {
        shown = true;
        ++placings;
    }
    void hide() override { shown = false; }

    void go()
    {
        there = false;
        emit changed();
    }
    void come()
    {
        there = true;
        emit changed();
    }

    bool there = false;
    bool shown = false;
    int placings = 0; // how often the icon was put in: a host that came back must be told again
};

} // namespace

class TrayIconTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void activateTakesTheFirstHostThere_data();
    void activateTakesTheFirstHostThere();
    void clicksCountOnlyFromTheIconInUse();
    void hostThatComesBackGetsTheIconAgain_data();
    void hostThatComesBackGetsTheIconAgain();
    void iconMovesWhenItsHostGoesAndAnotherIsThere();
    void graceEndsInLossOrInAHost_data();
    void graceEndsInLossOrInAHost();
    void nothingFollowsWhileInactive();

private:
    void activeWith(FakeHost* host);

    TRxTrayIcon* m_icon = nullptr;
    FakeHost* m_sni = nullptr;
    FakeHost* m_xembed = nullptr;
    FakeTimer* m_timer = nullptr;
};

void TrayIconTest::init()
{
    m_sni = new FakeHost;
    m_xembed = new FakeHost;
    auto timer = std::make_unique<FakeTimer>();
    m_timer = timer.get();
    m_icon = new TRxTrayIcon(QStringLiteral("Будильник"), {m_sni, m_xembed}, std::move(timer));
}

void TrayIconTest::cleanup()
{
    delete m_icon;
    m_icon = nullptr;
}

void TrayIconTest::activeWith(FakeHost* host)
{
    host->there = true;
    QVERIFY(m_icon->activate());
    QVERIFY(host->shown);
}

void TrayIconTest::activateTakesTheFirstHostThere_data()
{
    QTest::addColumn<bool>("sni");
    QTest::addColumn<bool>("xembed");
    QTest::addColumn<int>("expected"); // 0 the first host, 1 the second, -1 none

    QTest::newRow("both: the preferred one") << true << true << 0;
    QTest::newRow("only the watcher") << true << false << 0;
    QTest::newRow("only the X tray") << false << true << 1;
    QTest::newRow("none: stays inactive") << false << false << -1;
}

void TrayIconTest::activateTakesTheFirstHostThere()
{
    QFETCH(bool, sni);
    QFETCH(bool, xembed);
    QFETCH(int, expected);
    m_sni->there = sni;
    m_xembed->there = xembed;

    QCOMPARE(m_icon->activate(), expected >= 0);
    QCOMPARE(m_icon->active(), expected >= 0);
    QCOMPARE(m_sni->shown, expected == 0);
    QCOMPARE(m_xembed->shown, expected == 1);
    QVERIFY(!m_timer->isActive());

    m_icon->deactivate();
    QVERIFY(!m_icon->active());
    QVERIFY(!m_sni->shown);
    QVERIFY(!m_xembed->shown);
}

void TrayIconTest::clicksCountOnlyFromTheIconInUse()
{
    QSignalSpy clicks(m_icon, &TRxTrayIcon::click);
    m_xembed->there = true;
    activeWith(m_sni);

    emit m_xembed->click(); // an icon left behind in the other area
    QCoreApplication::processEvents();
    QCOMPARE(clicks.size(), 0);

    emit m_sni->click();
    QCOMPARE(clicks.size(), 0); // reported after the host's own event, never inside it
    QCoreApplication::processEvents();
    QCOMPARE(clicks.size(), 1);

    // A double click: the first click brought the window back, so the second finds the icon gone.
    emit m_sni->click();
    m_icon->deactivate();
    QCoreApplication::processEvents();
    QCOMPARE(clicks.size(), 1);
}

void TrayIconTest::hostThatComesBackGetsTheIconAgain_data()
{
    QTest::addColumn<bool>("gap");
    QTest::newRow("gone, then back within the grace") << true;
    QTest::newRow("replaced by a new one at once") << false;
}

void TrayIconTest::hostThatComesBackGetsTheIconAgain()
{
    QFETCH(bool, gap);
    QSignalSpy lost(m_icon, &TRxTrayIcon::lost);
    activeWith(m_sni);

    if (gap) {
        m_sni->go();
        QCOMPARE(m_timer->delay(), std::optional(5000ms));
        QCOMPARE(m_sni->placings, 1);
    }
    m_sni->come();

    QCOMPARE(m_sni->placings, 2);
    QVERIFY(m_sni->shown);
    QVERIFY(!m_timer->isActive());
    QVERIFY(m_icon->active());
    QCOMPARE(lost.size(), 0);
}

void TrayIconTest::iconMovesWhenItsHostGoesAndAnotherIsThere()
{
    QSignalSpy clicks(m_icon, &TRxTrayIcon::click);
    m_xembed->there = true;
    activeWith(m_sni);

    m_sni->go();
    QVERIFY(!m_sni->shown);
    QVERIFY(m_xembed->shown);
    QVERIFY(!m_timer->isActive());

    // The first host's return leaves the icon where it is now, and its clicks come from there.
    m_sni->come();
    QVERIFY(!m_sni->shown);
    emit m_xembed->click();
    QCoreApplication::processEvents();
    QCOMPARE(clicks.size(), 1);
}

void TrayIconTest::graceEndsInLossOrInAHost_data()
{
    QTest::addColumn<bool>("sniAtEnd");
    QTest::addColumn<bool>("xembedAtEnd");
    QTest::addColumn<int>("expected"); // the host that holds the icon after the grace, -1 lost

    QTest::newRow("nothing came: lost") << false << false << -1;
    QTest::newRow("its host is back unannounced") << true << false << 0;
    QTest::newRow("another host is there unannounced") << false << true << 1;
}

void TrayIconTest::graceEndsInLossOrInAHost()
{
    QFETCH(bool, sniAtEnd);
    QFETCH(bool, xembedAtEnd);
    QFETCH(int, expected);
    QSignalSpy lost(m_icon, &TRxTrayIcon::lost);
    activeWith(m_sni);
    m_sni->go();
    m_sni->go(); // a second notice of the same loss does not restart the grace
    QCOMPARE(m_timer->delay(), std::optional(5000ms));
    QCOMPARE(lost.size(), 0);

    m_sni->there = sniAtEnd;
    m_xembed->there = xembedAtEnd;
    m_timer->fire();

    QCOMPARE(lost.size(), expected < 0 ? 1 : 0);
    QCOMPARE(m_sni->shown, expected == 0 || expected < 0); // a lost icon is left for deactivate() to take
    QCOMPARE(m_xembed->shown, expected == 1);
    QVERIFY(m_icon->active());
}

void TrayIconTest::nothingFollowsWhileInactive()
{
    QSignalSpy lost(m_icon, &TRxTrayIcon::lost);
    m_sni->come();
    m_xembed->come();
    QVERIFY(!m_sni->shown);
    QVERIFY(!m_xembed->shown);

    // Brought back during the grace: the end of the grace finds nothing to do.
    activeWith(m_sni);
    m_xembed->there = false;
    m_sni->go();
    QVERIFY(m_timer->isActive());
    m_icon->deactivate();
    QVERIFY(!m_timer->isActive());
    m_timer->fire();
    m_sni->come();
    QCOMPARE(lost.size(), 0);
    QVERIFY(!m_sni->shown);
}

QTEST_MAIN(TrayIconTest)
#include "TrayIconTest.moc"
