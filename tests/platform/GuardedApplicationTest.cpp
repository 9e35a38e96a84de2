/*
 * Checks that an exception escaping from an event handler, a timer or a queued call ends in one
 * critical message box and leaves the event loop working. Each data row pairs a route with a kind
 * of exception. init builds a widget that throws once when armed and a timer that notes and
 * accepts the box, as nobody else would close it. The application object in main is the guarded
 * one, since its handling is what the test exercises.
 */
#include "platform/GuardedApplication.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

enum class Thrown { StdException, Other };

// A widget whose handlers throw while armed, as a handler with a fault would.
class Thrower : public QWidget
{
public:
    void arm(Thrown thrown) { m_armed = thrown; }
    void throwNow()
    {
        // Disarmed before throwing, so one arm gives one exception and the next delivery returns
        // normally. The count goes up first and thus includes the calls that throw.
        const auto thrown = std::exchange(m_armed, std::nullopt);
        ++handled;
        if (thrown == Thrown::StdException)
            throw std::runtime_error("Disk full");
        if (thrown == Thrown::Other)
            throw 7;
    }
    int handled = 0;

protected:
    // A simulated click sends a press and a release; only the press is handled here, so one click
    // counts once. The same holds for keys.
    void mousePressEvent(QMouseEvent*) override { throwNow(); }
    void keyPressEvent(QKeyEvent*) override { throwNow(); }

private:
    std::optional<Thrown> m_armed;
};

} // namespace

class GuardedApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void escapedExceptionsAreReported_data();
    void escapedExceptionsAreReported();

private:
    Thrower* m_widget = nullptr;
    QTimer* m_closer = nullptr;
    QStringList m_reports;
};

void GuardedApplicationTest::init()
{
    m_reports.clear();
    m_widget = new Thrower;
    m_widget->setFocusPolicy(Qt::StrongFocus);
    m_widget->resize(100, 100);
    m_widget->show();
    m_widget->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_widget));
    // Answers every report the moment it opens.
    m_closer = new QTimer(this);
    // A zero interval fires whenever the loop has no other events, also in the nested loop of a
    // modal box.
    m_closer->setInterval(0);
    connect(m_closer, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            QCOMPARE(box->icon(), QMessageBox::Critical);
            m_reports << box->text();
            box->accept();
        }
    });
    m_closer->start();
}

void GuardedApplicationTest::cleanup()
{
    // init and cleanup run around every data row, so neither object carries over to the next.
    delete m_closer;
    delete m_widget;
}

void GuardedApplicationTest::escapedExceptionsAreReported_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<Thrown>("thrown");
    QTest::addColumn<QString>("report");

    for (const char* route : {"mouse press", "key press", "timer", "queued call"}) {
        // The report is the exception's text with a full stop added; something that is not a
        // std::exception has no text, so the box is expected to be empty.
        QTest::newRow(QByteArray(route) + ", error") << route << Thrown::StdException << "Disk full.";
        QTest::newRow(QByteArray(route) + ", anything else") << route << Thrown::Other << "";
    }
}

void GuardedApplicationTest::escapedExceptionsAreReported()
{
    QFETCH(QString, route);
    QFETCH(Thrown, thrown);
    QFETCH(QString, report);

    const auto deliver = [&] {
        if (route == QLatin1String("mouse press"))
            QTest::mouseClick(m_widget, Qt::LeftButton);
        else if (route == QLatin1String("key press"))
            QTest::keyClick(m_widget, Qt::Key_A);
        else if (route == QLatin1String("timer"))
            QTimer::singleShot(0, m_widget, [this] { m_widget->throwNow(); });
        else
            QMetaObject::invokeMethod(
                m_widget, [this] { m_widget->throwNow(); }, Qt::QueuedConnection);
    };
    m_widget->arm(thrown);
    deliver();
    QTRY_COMPARE(m_widget->handled, 1);
    QTRY_COMPARE(m_reports, QStringList{report});

    // The loop carries on: the same route works again, and reports nothing when nothing is thrown.
    deliver();
    QTRY_COMPARE(m_widget->handled, 2);
    // Gives a wrongly raised report the chance to open and be collected before the list is
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(m_reports, QStringList{report});
}

// The program's own application object, not the test library's.
int main(int argc, char** argv)
{
    platform::GuardedApplication app(argc, argv);
    GuardedApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GuardedApplicationTest.moc"
