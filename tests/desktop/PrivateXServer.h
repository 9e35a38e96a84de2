#pragma once

#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

// An X server of the test's own (Xvfb), started before the application object exists, since Qt connects to
// the display named then. It ends with the test, even with one that aborts.
class PrivateXServer
{
public:
    // screens: one size per screen, "WIDTHxHEIGHTxDEPTH"; screen is the one DISPLAY names.
    bool start(const QStringList& screens, int screen = 0)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        m_server = new QProcess;
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->setStandardOutputFile(QProcess::nullDevice());
        const int writeEnd = fds[1];
        m_server->setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, 3);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")};
        for (int i = 0; i < screens.size(); ++i)
            arguments << QStringLiteral("-screen") << QString::number(i) << screens[i];
        m_server->start(QStringLiteral("Xvfb"), arguments);
        ::close(fds[1]);
        const bool started = m_server->waitForStarted();
        char number[16] = {};
        const ssize_t n = started ? ::read(fds[0], number, sizeof number - 1) : 0;
        ::close(fds[0]);
        if (n <= 0)
            return false;
        qputenv("DISPLAY", QByteArray(":") + QByteArray(number, int(n)).trimmed() +
                               (screen ? "." + QByteArray::number(screen) : ""));
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }

    void stop()
    {
        if (m_server) {
            m_server->kill();
            m_server->waitForFinished();
            delete m_server;
            m_server = nullptr;
        }
    }

private:
    QProcess* m_server = nullptr;
};

// main() of a Qt test that needs its own X server: the server first, then the application, then the test.
template <class Test> int runOnPrivateXServer(const QStringList& screens, int screen, int argc, char* argv[])
{
    PrivateXServer server;
    if (!server.start(screens, screen)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    int result = 0;
    {
        QApplication application(argc, argv);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return result;
}
