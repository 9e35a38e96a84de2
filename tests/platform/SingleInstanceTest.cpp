#include "platform/SingleInstance.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using R = platform::SingleInstance::Result;

// A copy of the program in its own process, as locks belong to processes: it takes the marker, then looks
// up its runtime folder as Qt does for the program, and lives until it is killed.
class Copy
{
public:
    Copy(const QByteArray& runtime, const QByteArray& tmp)
    {
        int up[2];
        if (::pipe(up) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            qputenv("XDG_RUNTIME_DIR", runtime);
            qputenv("TMPDIR", tmp);
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            const char c =
                static_cast<char>('0' + static_cast<int>(platform::SingleInstance::acquire("ZARN.Alarm")));
            QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
            (void)!::write(up[1], &c, 1);
            for (;;)
                ::pause();
        }
        ::close(up[1]);
        pollfd answer{up[0], POLLIN, 0};
        char c = 0;
        if (::poll(&answer, 1, 10000) == 1 && ::read(up[0], &c, 1) == 1)
            m_result = R(c - '0');
        ::close(up[0]);
    }
    ~Copy()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    std::optional<R> result() const { return m_result; }

private:
    pid_t m_pid = -1;
    std::optional<R> m_result;
};

// The session names a runtime folder that is gone (removed at logout under a terminal multiplexer left
// running; a shell reached through su). The first copy must not bring it back for a second copy to find
// empty.
TEST(SingleInstance, RuntimeFolderThatIsGoneCountsAsMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray tmp = QFile::encodeName(dir.filePath(QStringLiteral("tmp")));
    ASSERT_TRUE(QDir().mkdir(QFile::decodeName(tmp)));
    const QByteArray runtime = QFile::encodeName(dir.filePath(QStringLiteral("run")));

    Copy first(runtime, tmp);
    ASSERT_EQ(first.result(), R::Acquired);
    Copy second(runtime, tmp);
    EXPECT_EQ(second.result(), R::AlreadyRunning);
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(runtime)));
}

} // namespace
