#include "app/Startup.h"
#include "platform/ErrorReport.h"
#include "platform/SingleInstance.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void alreadyRunningBox()
    {
        const auto box = app::makeAlreadyRunningBox(QStringLiteral("ZARNAlarm"));
        QCOMPARE(box->text(), QStringLiteral("Программа \"ZARN-Будильник\" уже работает!"));
        QCOMPARE(box->text().size(), 40);
        QCOMPARE(box->windowTitle(), QStringLiteral("Zarnalarm"));
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    }

    void defaultTitle_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "ZARNAlarm" << "Zarnalarm";
        QTest::newRow("capitals with extension") << "ALARM.EXE" << "Alarm";
        QTest::newRow("two dots") << "Alarm.Clock.exe" << "Alarm";
        QTest::newRow("first letter kept lower") << "zARN" << "zarn";
        QTest::newRow("cyrillic") << "БУДИЛЬНИК.exe" << "Будильник";
        QTest::newRow("leading dot") << ".hidden" << "";
    }
    void defaultTitle()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QCOMPARE(platform::defaultTitle(file), title);
    }

    void reportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "No MCI device open" << "No MCI device open.";
        QTest::newRow("digit") << "code 5" << "code 5.";
        QTest::newRow("colon") << "reason:" << "reason:.";
        QTest::newRow("question") << "why?" << "why?.";
        QTest::newRow("quote") << "'24:00:00' is not a valid time" << "'24:00:00' is not a valid time.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("blank") << "trailing " << "trailing ";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        QTest::newRow("comma") << "a," << "a,";
        QTest::newRow("parenthesis") << "(x)" << "(x)";
        QTest::newRow("hyphen") << "a-" << "a-";
        QTest::newRow("cyrillic") << "Ошибка" << "Ошибка.";
        QTest::newRow("empty") << "" << "";
    }
    void reportText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::reportText(message), shown);
    }

    // The marker's folder must be ours alone; otherwise start-up goes on without a marker.
    void markerRefusesForeignFolders()
    {
        QTemporaryDir dir;
        const QString open = dir.path() + "/open";
        QVERIFY(QDir().mkdir(open));
        ::chmod(QFile::encodeName(open).constData(), 0777);
        QCOMPARE(platform::SingleInstance::acquire("m", open), platform::SingleInstance::Result::Unavailable);

        const QString link = dir.path() + "/link";
        const QString priv = dir.path() + "/private";
        QVERIFY(QDir().mkdir(priv));
        ::chmod(QFile::encodeName(priv).constData(), 0700);
        QVERIFY(QFile::link(priv, link));
        QCOMPARE(platform::SingleInstance::acquire("m", link), platform::SingleInstance::Result::Unavailable);

        QVERIFY(QFile::link(dir.path() + "/elsewhere", priv + "/symlinked"));
        QCOMPARE(platform::SingleInstance::acquire("symlinked", priv),
                 platform::SingleInstance::Result::Unavailable);
        QVERIFY(!QFile::exists(dir.path() + "/elsewhere"));

        QCOMPARE(platform::SingleInstance::acquire("missing", dir.path() + "/none"),
                 platform::SingleInstance::Result::Unavailable);
    }

    // Holders are other processes, as locks belong to processes; each ends by SIGKILL, as a crash would.
    void markerHeldWhileAnyHolderLives()
    {
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        using R = platform::SingleInstance::Result;
        std::vector<pid_t> holders;
        const auto end = [&](pid_t pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            holders.erase(std::remove(holders.begin(), holders.end(), pid), holders.end());
        };
        // A failed check returns early: no holder may be left paused behind it.
        const auto killAll = qScopeGuard([&] {
            while (!holders.empty())
                end(holders.back());
        });
        // The holder's answer, or nothing when it died or did not answer within the deadline.
        const auto start = [&]() -> std::pair<pid_t, std::optional<R>> {
            int up[2];
            if (::pipe(up) != 0)
                qFatal("pipe");
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(up[0]);
                const auto r = platform::SingleInstance::acquire("ZARN.Alarm", dir.path());
                const char c = static_cast<char>('0' + static_cast<int>(r));
                (void)!::write(up[1], &c, 1);
                for (;;)
                    ::pause(); // holds the marker until killed
            }
            ::close(up[1]); // so that a holder that dies ends the read
            holders.push_back(pid);
            pollfd answer{up[0], POLLIN, 0};
            char c = 0;
            const bool got = ::poll(&answer, 1, 10000) == 1 && ::read(up[0], &c, 1) == 1;
            ::close(up[0]);
            return {pid, got ? std::optional<R>(R(c - '0')) : std::nullopt};
        };
        const auto first = start();
        QCOMPARE(first.second, R::Acquired);
        const auto second = start();
        QCOMPARE(second.second, R::AlreadyRunning);
        end(first.first);
        const auto third = start(); // the refused second copy still holds the marker
        QCOMPARE(third.second, R::AlreadyRunning);
        end(second.first);
        end(third.first);
        const auto fourth = start();
        QCOMPARE(fourth.second, R::Acquired);
        end(fourth.first);
        const auto fifth = start(); // nothing stale after a kill
        QCOMPARE(fifth.second, R::Acquired);
    }
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
