#include "alarm/SystemTicks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;

class SystemTicks : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "SystemTicksTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            s_app = std::make_unique<QCoreApplication>(argc, argv);
    }
    static void TearDownTestSuite() { s_app.reset(); }

    static inline std::unique_ptr<QCoreApplication> s_app;
};

// Refused flags or clock would leave every jump to be found a second late. A watch that expires at once
// stands in for the kernel's word: it reports it, and is armed again for the next.
TEST_F(SystemTicks, TheKernelWatchesTheWallClock)
{
    EXPECT_TRUE(alarms::WallClockWatch().watching());

    alarms::WallClockWatch expiring(0s);
    ASSERT_TRUE(expiring.watching());
    QSignalSpy moved(&expiring, &alarms::WallClockWatch::moved);
    ASSERT_TRUE(moved.wait(5000));
    ASSERT_TRUE(moved.wait(5000));
    EXPECT_TRUE(expiring.watching());
}

// The flags the kernel holds for the setting of each timer file descriptor open in the process.
std::map<int, std::string> timerFlags()
{
    std::map<int, std::string> flags;
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& fd : fds.entryList(QDir::Files)) {
        QFile info(fds.filePath(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("settime flags:"))
                flags[fd.toInt()] = line.mid(line.indexOf(':') + 1).trimmed().toStdString();
        }
    }
    return flags;
}

// Only a timer on the wall clock set with TFD_TIMER_CANCEL_ON_SET is cancelled by a set clock or a resume;
// an expiry stands in for neither, so the flags are read where the kernel keeps them. 03: that and an
// absolute expiry.
TEST_F(SystemTicks, TheWatchAsksTheKernelForASetClock)
{
    const std::map<int, std::string> before = timerFlags();
    alarms::WallClockWatch expiring(0s);
    ASSERT_TRUE(expiring.watching());
    const auto added = [&before] {
        std::vector<std::string> flags;
        for (const auto& [fd, value] : timerFlags()) {
            if (!before.contains(fd))
                flags.push_back(value);
        }
        return flags;
    };
    EXPECT_EQ(added(), std::vector<std::string>{"03"});
    // And so again once it has expired and been armed anew.
    QSignalSpy moved(&expiring, &alarms::WallClockWatch::moved);
    ASSERT_TRUE(moved.wait(5000));
    EXPECT_EQ(added(), std::vector<std::string>{"03"});
}

// Word that the clock moved brings a pending tick forward; it never revives one that was cancelled.
TEST_F(SystemTicks, TimeMovedBringsThePendingTickNow)
{
    QTimer timer;
    alarms::TimerTickSource ticks(timer);
    QSignalSpy ticked(&timer, &QTimer::timeout);

    ticks.schedule(1h);
    ticks.timeMoved();
    ASSERT_TRUE(ticked.wait(5000));
    EXPECT_FALSE(timer.isActive()); // the slot schedules its next one itself

    ticks.timeMoved();
    EXPECT_FALSE(timer.isActive());
    ticks.schedule(1h);
    ticks.cancel();
    ticks.timeMoved();
    EXPECT_FALSE(timer.isActive());
}

// A machine's zone in a folder of its own: etc/localtime links to zoneinfo/Area/Alias, which links on to
// zoneinfo/Area/One (two hours behind UTC) beside Two (three hours ahead), as tzdata's links do.
struct ZoneFolder
{
    void make()
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("etc")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("zoneinfo/Area")));
        write("zoneinfo/Area/One", zone("Etc/GMT+2"));
        write("zoneinfo/Area/Two", zone("Etc/GMT-3"));
        ASSERT_TRUE(QFile::link(QStringLiteral("One"), path("zoneinfo/Area/Alias")));
        ASSERT_TRUE(QFile::link(path("zoneinfo/Area/Alias"), path("etc/localtime")));
        write("etc/resolv.conf", "nameserver 192.0.2.1\n");
        write("etc/hostname", "machine\n");
    }

    QString path(const char* name) const { return root.filePath(QString::fromLatin1(name)); }

    static QByteArray zone(const char* name)
    {
        QFile file(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll();
    }

    void write(const char* name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // As dpkg and editors save: a new file renamed over the old.
    void replace(const char* name, const QByteArray& bytes) const
    {
        QSaveFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    }

    // As timedated does: a new link beside the old one, renamed over it.
    void relink(const char* name, const QString& target) const
    {
        const QString beside = path(name) + QStringLiteral(".new");
        ASSERT_TRUE(QFile::link(target, beside));
        ASSERT_EQ(
            std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path(name)).constData()), 0);
    }

    QTemporaryDir root;
};

class SystemTicksZone : public SystemTicks
{
protected:
    void SetUp() override { folder.make(); }

    ZoneFolder folder;
};

struct ZoneWriteRow
{
    const char* name;
    std::function<void(const ZoneFolder&)> write;
    bool wakes;
};

void PrintTo(const ZoneWriteRow& row, std::ostream* os)
{
    *os << row.name;
}

class ZoneWrite : public SystemTicksZone, public testing::WithParamInterface<ZoneWriteRow>
{
};

// Every write in the folders on the way to the zone reaches the process at once; only those that may move
// the zone wake the slots.
TEST_P(ZoneWrite, WakesOnlyForWhatMovesTheZone)
{
    alarms::LocalZoneWatch watch(folder.path("etc/localtime"));
    QSignalSpy changed(&watch, &alarms::LocalZoneWatch::changed);
    GetParam().write(folder);
    if (GetParam().wakes) {
        ASSERT_TRUE(changed.wait(5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(changed.count(), 1);
        return;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    // The watch was there all along: a new zone behind the write wakes it.
    folder.relink("etc/localtime", folder.path("zoneinfo/Area/Two"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.count(), 1);
}

using Folder = const ZoneFolder&;

INSTANTIATE_TEST_SUITE_P(
    SystemTicks, ZoneWrite,
    testing::Values(
        ZoneWriteRow{"AnotherFileWrittenInPlace",
                     [](Folder f) { f.write("etc/resolv.conf", "nameserver 192.0.2.2\n"); }, false},
        ZoneWriteRow{"AnotherFileSavedByRename", [](Folder f) { f.replace("etc/adjtime", "0.0 0 0.0\n"); },
                     false},
        ZoneWriteRow{"AnotherFileRemoved", [](Folder f) { QFile::remove(f.path("etc/hostname")); }, false},
        ZoneWriteRow{
            "ALinkMadeBesideNotYetRenamed",
            [](Folder f) { QFile::link(f.path("zoneinfo/Area/Two"), f.path("etc/.#localtime3f2a")); }, false},
        ZoneWriteRow{"AnotherZoneReplaced", [](Folder f) { f.replace("zoneinfo/Area/Two", f.zone("UTC")); },
                     false},
        ZoneWriteRow{"TheLinkRenamedOver",
                     [](Folder f) { f.relink("etc/localtime", f.path("zoneinfo/Area/Two")); }, true},
        ZoneWriteRow{"TheLinkRemoved", [](Folder f) { QFile::remove(f.path("etc/localtime")); }, true},
        ZoneWriteRow{"ACopySavedOverTheLink",
                     [](Folder f) { f.replace("etc/localtime", f.zone("Etc/GMT-3")); }, true},
        ZoneWriteRow{"TheLinkOnTheWayRenamedOver",
                     [](Folder f) { f.relink("zoneinfo/Area/Alias", QStringLiteral("Two")); }, true},
        ZoneWriteRow{"TheZoneReplacedByAnUpgrade",
                     [](Folder f) { f.replace("zoneinfo/Area/One", f.zone("Etc/GMT-3")); }, true},
        ZoneWriteRow{"TheZoneWrittenInPlace",
                     [](Folder f) { f.write("zoneinfo/Area/One", f.zone("Etc/GMT-3")); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A link that leads elsewhere now: the zone it left wakes nothing, the one it leads to does.
TEST_F(SystemTicksZone, FollowsTheLinkToItsNewZone)
{
    alarms::LocalZoneWatch watch(folder.path("etc/localtime"));
    QSignalSpy changed(&watch, &alarms::LocalZoneWatch::changed);
    folder.relink("etc/localtime", folder.path("zoneinfo/Area/Two"));
    ASSERT_TRUE(changed.wait(5000));

    changed.clear();
    folder.replace("zoneinfo/Area/One", ZoneFolder::zone("UTC"));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    folder.replace("zoneinfo/Area/Two", ZoneFolder::zone("UTC"));
    ASSERT_TRUE(changed.wait(5000));

    // A link made anew where none was.
    changed.clear();
    ASSERT_TRUE(QFile::remove(folder.path("etc/localtime")));
    ASSERT_TRUE(changed.wait(5000));
    changed.clear();
    ASSERT_TRUE(QFile::link(folder.path("zoneinfo/Area/One"), folder.path("etc/localtime")));
    ASSERT_TRUE(changed.wait(5000));
}

struct ZoneNameRow
{
    const char* name;
    std::function<QByteArray(const ZoneFolder&)> tz;
    const char* tzdir; // in the folder, or none
    const char* link;  // then renamed to lead to the other zone
};

void PrintTo(const ZoneNameRow& row, std::ostream* os)
{
    *os << row.name;
}

// The environment is given back as the test found it.
class ZoneNamed : public SystemTicksZone, public testing::WithParamInterface<ZoneNameRow>
{
protected:
    void SetUp() override
    {
        SystemTicksZone::SetUp();
        for (const char* name : {"TZ", "TZDIR"})
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                       : std::nullopt);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
        tzset();
    }

    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// glibc reads a zone named in TZ once and keeps it while TZ's text stays the same: the watch has it read
// again, so the clock that the slots and the window read takes the new offset.
TEST_P(ZoneNamed, TheClockTakesTheNewZone)
{
    const ZoneNameRow& row = GetParam();
    qputenv("TZ", row.tz(folder));
    if (row.tzdir)
        qputenv("TZDIR", QFile::encodeName(folder.path(row.tzdir)));
    tzset();
    const alarms::SystemClock clock;
    const auto offset = [&clock] { return clock.utcOffsetSecs(clock.nowMSecsSinceEpoch()); };
    ASSERT_EQ(offset(), -2 * 3600);

    alarms::LocalZoneWatch watch;
    QSignalSpy changed(&watch, &alarms::LocalZoneWatch::changed);
    folder.relink(row.link, folder.path("zoneinfo/Area/Two"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(offset(), 3 * 3600);
}

INSTANTIATE_TEST_SUITE_P(
    SystemTicks, ZoneNamed,
    testing::Values(ZoneNameRow{"ColonAndPath",
                                [](Folder f) { return ":" + QFile::encodeName(f.path("etc/localtime")); },
                                nullptr, "etc/localtime"},
                    ZoneNameRow{"Path", [](Folder f) { return QFile::encodeName(f.path("etc/localtime")); },
                                nullptr, "etc/localtime"},
                    ZoneNameRow{"NameInTzdir", [](Folder) { return QByteArray("Area/Alias"); }, "zoneinfo",
                                "zoneinfo/Area/Alias"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
