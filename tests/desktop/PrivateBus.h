#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// A session bus of the test's own: the code under test reaches it as the session bus, and fixtures join it
// on connections of their own names. Start it before anything uses the session bus, which Qt connects to
// once. It has no service folders, so nothing installed on the machine is started in a fixture's place.
// Given DBUS_SYSTEM_BUS_ADDRESS, it stands for the system bus instead.
class PrivateBus
{
public:
    explicit PrivateBus(const char* variable = "DBUS_SESSION_BUS_ADDRESS") : m_variable(variable) {}
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool start()
    {
        QFile config(m_dir.filePath(QStringLiteral("session.conf")));
        if (!m_dir.isValid() || !config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>")
                         .arg(m_dir.path())
                         .toUtf8());
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        qputenv(m_variable, m_address.toUtf8());
        return !m_address.isEmpty();
    }

    // A further connection, as another program on the bus has.
    QDBusConnection join(const QString& name)
    {
        m_joined << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

    ~PrivateBus()
    {
        for (const QString& name : m_joined)
            QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

private:
    const char* m_variable;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_joined;
};
