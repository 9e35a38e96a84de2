/*
 * Checks the start-up helpers: the title made from a file name, the wording of an error report,
 * the marker that tells a second copy from the first, and the silencing of Qt's warning about a
 * refused runtime folder. The text helpers run from data tables inside the test process. The
 * marker tests build their folders under a temporary directory, and where a marker must be held
 * they fork processes through Holders, which answer over a pipe and then sleep until killed.
 * Environment variables are changed in forked children alone, so one row's session does not reach
 * the next.
 */
#include "platform/ErrorReport.h"
#include "platform/GuardedApplication.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    // The title ends before the first dot, keeps its first letter as written and lowers the rest:
    // "Alarm.Clock.exe" gives "Alarm" and "zARN" gives "zarn". A name that starts with a dot
    // leaves nothing, so its title is empty.
    void defaultTitle_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "ZARNAlarm"
                               << "Zarnalarm";
        QTest::newRow("capitals with extension") << "ALARM.EXE"
                                                 << "Alarm";
        QTest::newRow("two dots") << "Alarm.Clock.exe"
                                  << "Alarm";
        QTest::newRow("first letter kept lower") << "zARN"
                                                 << "zarn";
        QTest::newRow("cyrillic") << "БУДИЛЬНИК.exe"
                                  << "Будильник";
        QTest::newRow("leading dot") << ".hidden"
                                     << "";
    }
    void defaultTitle()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QCOMPARE(platform::defaultTitle(file), title);
    }

    // The last character decides. A letter, digit, colon, question mark or quote gains a full
    // stop, so "why?" becomes "why?."; a full stop, blank, exclamation mark, comma, closing
    // parenthesis or hyphen is left as it is. Empty text stays empty and does not turn into a lone
    // full stop.
    void reportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "No MCI device open"
                                << "No MCI device open.";
        QTest::newRow("digit") << "code 5"
                               << "code 5.";
        QTest::newRow("colon") << "reason:"
                               << "reason:.";
        QTest::newRow("question") << "why?"
                                  << "why?.";
        QTest::newRow("quote") << "'24:00:00' is not a valid time"
                               << "'24:00:00' is not a valid time.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("blank") << "trailing "
                               << "trailing ";
        QTest::newRow("exclamation") << "Stop!"
                                     << "Stop!";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("parenthesis") << "(x)"
                                     << "(x)";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("cyrillic") << "Ошибка"
                                  << "Ошибка.";
        QTest::newRow("empty") << ""
                               << "";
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
        // The mode given by mkdir is cut down by the umask, so chmod sets the exact bits
        // afterwards.
        QVERIFY(QDir().mkdir(open));
        ::chmod(QFile::encodeName(open).constData(), 0777);
        // Mode 0777 would let other users put files of their own in the folder, so it is refused
        // although we own it.
        QCOMPARE(platform::SingleInstance::acquire("m", open), platform::SingleInstance::Result::Unavailable);

        // The link leads to a folder that is ours and 0700, which leaves the link itself as the
        // reason for the refusal.
        const QString link = dir.path() + "/link";
        const QString priv = dir.path() + "/private";
        QVERIFY(QDir().mkdir(priv));
        ::chmod(QFile::encodeName(priv).constData(), 0700);
        QVERIFY(QFile::link(priv, link));
        QCOMPARE(platform::SingleInstance::acquire("m", link), platform::SingleInstance::Result::Unavailable);

        // Now the folder is acceptable and the marker's own name is a link to a path that does not
        // exist.
        QVERIFY(QFile::link(dir.path() + "/elsewhere", priv + "/symlinked"));
        QCOMPARE(platform::SingleInstance::acquire("symlinked", priv),
                 platform::SingleInstance::Result::Unavailable);
        // Opening the marker through the link with a create flag would have made this target, so
        // its absence shows that the link was not followed.
        QVERIFY(!QFile::exists(dir.path() + "/elsewhere"));

        // A folder given by the caller is expected to exist; a missing one yields Unavailable.
        QCOMPARE(platform::SingleInstance::acquire("missing", dir.path() + "/none"),
                 platform::SingleInstance::Result::Unavailable);
    }

    // Holders are other processes, as locks belong to processes; each ends by SIGKILL, as a crash would.
    void markerHeldWhileAnyHolderLives()
    {
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        // Declared after dir and so destroyed before it: the children are gone by the time the
        // folder is removed, also when a failed check returns early.
        Holders holders;
        // Runs in the forked child, on its copy of this process's memory, so the capture by
        // reference stays valid there and the test process itself takes no marker.
        const auto acquire = [&] { return platform::SingleInstance::acquire("ZARN.Alarm", dir.path()); };
        const auto first = holders.start(acquire);
        // The answer is an optional, and an empty one equals no Result, so a holder that died or
        // stayed silent fails here too.
        QCOMPARE(first.second, R::Acquired);
        const auto second = holders.start(acquire);
        QCOMPARE(second.second, R::AlreadyRunning);
        holders.end(first.first);
        const auto third = holders.start(acquire); // the refused second copy still holds the marker
        QCOMPARE(third.second, R::AlreadyRunning);
        // Both refused copies have to end before the next start can expect Acquired.
        holders.end(second.first);
        holders.end(third.first);
        const auto fourth = holders.start(acquire);
        QCOMPARE(fourth.second, R::Acquired);
        holders.end(fourth.first);
        const auto fifth = holders.start(acquire); // nothing stale after a kill
        QCOMPARE(fifth.second, R::Acquired);
    }

    // Whatever the session offers as its runtime folder, the copies of one user find one marker, in a
    // folder no one else can open; a fallback another user prepared is refused, never used.
    void markerInEverySession_data()
    {
        QTest::addColumn<QString>("session");  // XDG_RUNTIME_DIR
        QTest::addColumn<QString>("fallback"); // what already stands where the fallback goes
        QTest::addColumn<R>("first");
        QTest::addColumn<R>("second");

        // Each of these sessions must give one marker that the second copy finds taken. For
        // "private" it lies in the session's folder, for the other seven in the fallback.
        for (const char* session :
             {"private", "unset", "empty", "file", "open", "readable", "missing", "link"})
            QTest::newRow(session) << session << "" << R::Acquired << R::AlreadyRunning;
        // The session offers no usable folder in these two rows, so a refused fallback leaves
        // nowhere to go and both copies get Unavailable.
        QTest::newRow("fallback left open") << "unset"
                                            << "open" << R::Unavailable << R::Unavailable;
        QTest::newRow("fallback a link") << "file"
                                         << "link" << R::Unavailable << R::Unavailable;
        // A fallback folder that is already there, ours and 0700, is used again and not refused
        // for existing.
        QTest::newRow("fallback a private folder") << "open"
                                                   << "private" << R::Acquired << R::AlreadyRunning;
    }
    void markerInEverySession()
    {
        QFETCH(QString, session);
        QFETCH(QString, fallback);
        QFETCH(R, first);
        QFETCH(R, second);

        QTemporaryDir dir;
        const QString tmp = dir.filePath("tmp");
        QVERIFY(QDir().mkdir(tmp));
        // Has to match the fallback path SingleInstance builds, as the prepared fallback and the
        // marker check below both rest on it. For user id 1000 the folder is "zarn-alarm-1000"
        // inside TMPDIR.
        const QString own = tmp + QStringLiteral("/zarn-alarm-%1").arg(geteuid());
        const QString elsewhere = dir.filePath("elsewhere");
        QVERIFY(QDir().mkdir(elsewhere));
        ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
        const auto makeFolder = [](const QString& path, mode_t mode) {
            QVERIFY(QDir().mkdir(path));
            ::chmod(QFile::encodeName(path).constData(), mode);
        };
        const QString runtime = dir.filePath("run");
        // "missing", "unset" and "empty" have no branch, so nothing stands at the runtime path for
        // them. "readable" is writable by us alone, yet 0755 is still too open and sends the
        // marker to the fallback.
        if (session == "private")
            makeFolder(runtime, 0700);
        else if (session == "open")
            makeFolder(runtime, 0777);
        else if (session == "readable")
            makeFolder(runtime, 0755);
        else if (session == "file")
            QVERIFY(QFile(runtime).open(QIODevice::WriteOnly));
        else if (session == "link")
            QVERIFY(QFile::link(elsewhere, runtime));
        if (fallback == "open")
            makeFolder(own, 0777);
        else if (fallback == "private")
            makeFolder(own, 0700);
        else if (fallback == "link")
            QVERIFY(QFile::link(elsewhere, own));

        const auto acquire = [&] {
            // A variable that is absent and one that is set to empty text are separate cases, so
            // "empty" goes through qputenv below.
            if (session == "unset")
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", session == "empty" ? QByteArray() : QFile::encodeName(runtime));
            // Keeps the fallback inside this test's directory, away from the machine's real
            // temporary folder.
            qputenv("TMPDIR", QFile::encodeName(tmp));
            return platform::SingleInstance::acquire("ZARN.Alarm");
        };
        Holders holders;
        QCOMPARE(holders.start(acquire).second, first);
        // The first holder is still alive here, which is what makes AlreadyRunning the expected
        // answer.
        QCOMPARE(holders.start(acquire).second, second);

        const QString marker = (session == "private" ? runtime : own) + "/ZARN.Alarm";
        if (first == R::Acquired) {
            QVERIFY(QFileInfo(marker).isFile());
            // lstat does not follow a link in the last part of the path, so a link standing where
            // the folder should be fails the S_ISDIR check.
            struct stat st = {};
            QCOMPARE(::lstat(QFile::encodeName(QFileInfo(marker).path()).constData(), &st), 0);
            QVERIFY(S_ISDIR(st.st_mode));
            // The mask drops the file type bits and leaves the permissions.
            QCOMPARE(st.st_mode & 0777, mode_t(0700));
            QCOMPARE(st.st_uid, geteuid());
        }
        // Runs for the Unavailable rows as well: a refused folder, or the target of a refused
        // link, must not have received a marker. The folder that rightly holds it is skipped.
        for (const QString& refused : {runtime, elsewhere}) {
            if (refused != QFileInfo(marker).path())
                QVERIFY(!QFile::exists(refused + "/ZARN.Alarm"));
        }
    }

    // Qt warns about a refused runtime folder at every look-up; with the marker elsewhere that is noise,
    // but every other message must still come through.
    void refusedRuntimeFolderIsQuiet()
    {
        QTemporaryDir dir;
        const QString runtime = dir.filePath("run");
        QVERIFY(QDir().mkdir(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0777);
        const QString tmp = dir.filePath("tmp");
        QVERIFY(QDir().mkdir(tmp));

        // The environment and the message handler belong to the whole process, so they are changed
        // in a child. It leaves through _exit, which runs no destructors, and so does not delete
        // the temporary directory the parent still uses.
        const pid_t pid = ::fork();
        if (pid == 0) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            qputenv("TMPDIR", QFile::encodeName(tmp));
            // Static because a lambda with captures cannot turn into the plain function pointer
            // that qInstallMessageHandler takes.
            static QStringList seen;
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { seen << m; });
            // Called after the recording handler is in place, so messages that are let through, or
            // arise during the call, end up in seen.
            platform::quietRefusedRuntimeFolder();
            // This look-up meets the 0777 folder and would bring the warning.
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            // Shares the prefix of the silenced warning, so a filter that goes by
            // "QStandardPaths:" alone would lose it and fail.
            qWarning("QStandardPaths: something else");
            qWarning("a real error");
            const bool quiet = seen == QStringList{"QStandardPaths: something else", "a real error"};
            const bool sessionKept = qgetenv("XDG_RUNTIME_DIR") == QFile::encodeName(runtime);
            ::_exit(int(quiet) | int(sessionKept) << 2);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        // False when a signal ended the child; the exit status would then carry no meaning.
        QVERIFY(WIFEXITED(status));
        // Bit 0 holds quiet and bit 2 holds sessionKept, so success is 1 + 4 = 5. Separate bits
        // let each check below fail with its own message.
        const int checks = WEXITSTATUS(status);
        QVERIFY2(checks & 1, "the runtime folder's warning got through, or another message was lost");
        QVERIFY2(checks & 4, "the session's XDG_RUNTIME_DIR was changed for the rest of the program");
    }

private:
    using R = platform::SingleInstance::Result;

    // Processes that hold the marker until they are killed.
    class Holders
    {
    public:
        Holders() = default;
        // A copy would hold the same process ids and kill and reap them a second time.
        Holders(const Holders&) = delete;
        Holders& operator=(const Holders&) = delete;
        ~Holders()
        {
            // Each call to end removes the id it was given, so the list shrinks until the loop
            // stops.
            while (!m_pids.empty())
                end(m_pids.back());
        }

        // The holder's answer, or nothing when it died or did not answer within the deadline.
        std::pair<pid_t, std::optional<R>> start(const std::function<R()>& acquire)
        {
            int up[2];
            if (::pipe(up) != 0)
                qFatal("pipe");
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(up[0]);
                // The result travels as one character, '0' plus its enum value, and is turned back
                // after the read. Result 1, for example, is sent as '1'.
                const char c = static_cast<char>('0' + static_cast<int>(acquire()));
                (void)!::write(up[1], &c, 1);
                // The child must live on to keep its lock and must not return, or a second copy of
                // the test would run on from here. pause comes back after a handled signal, hence
                // the loop.
                for (;;)
                    ::pause();
            }
            ::close(up[1]); // so that a holder that dies ends the read
            // Recorded before the wait, so that the destructor also ends a child that never
            // answers.
            m_pids.push_back(pid);
            pollfd answer{up[0], POLLIN, 0};
            char c = 0;
            // Waits at most ten seconds. If the child dies first, the closed pipe wakes poll and
            // read returns 0 bytes, so got is false.
            const bool got = ::poll(&answer, 1, 10000) == 1 && ::read(up[0], &c, 1) == 1;
            ::close(up[0]);
            return {pid, got ? std::optional<R>(R(c - '0')) : std::nullopt};
        }

        // SIGKILL cannot be caught, so the child does no tidying of its own. waitpid returns once
        // the process has ended and its locks are gone; without that wait the next start could
        // still meet the old holder.
        void end(pid_t pid)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            m_pids.erase(std::remove(m_pids.begin(), m_pids.end(), pid), m_pids.end());
        }

    private:
        // Children that have been started and not yet reaped.
        std::vector<pid_t> m_pids;
    };
};

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
