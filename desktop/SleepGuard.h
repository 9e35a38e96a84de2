#pragma once

#include "platform/OneShotTimer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;
class QDBusPendingCall;

namespace desktop {

// Keeps an armed alarm from being slept through. For each armed alarm the session is asked to wake the
// machine at its next second: Plasma's power daemon first, else the systemd user manager's timer. Where
// neither can, the session is kept from sleeping for idleness while an alarm is armed, with the alarms'
// times as the reason, and so is logind (its idle lock, on the system bus); a suspend the user asks for is
// never held up. Every call is made without waiting for its answer, so a daemon that hangs costs the
// window nothing.
class SleepGuard : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SleepGuard)
public:
    // How long a daemon is given to answer before the next way is tried.
    static constexpr std::chrono::milliseconds answerWait{1000};

    explicit SleepGuard(QObject* parent = nullptr);
    // recordFile keeps the cookies of Plasma's wake-ups, so that a run after a crash can clear them; empty
    // for none. answerTimer marks the end of each daemon's time to answer.
    SleepGuard(const QString& recordFile, std::unique_ptr<platform::OneShotTimer> answerTimer,
               QObject* parent = nullptr);
    ~SleepGuard() override;

    // The alarm's next firing in seconds since the epoch, and the text that names it to the user; none when
    // it is disarmed. The same value again costs nothing.
    void setDue(int key, std::optional<qint64> dueSec, const QString& reason);

    // The file of the production default: in the session's runtime folder, where it goes with the session.
    static QString defaultRecordFile();

private slots:
    void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void jobRemoved(const QDBusMessage& message);
    void portalResponse(const QDBusMessage& message);

private:
    enum class Way { Plasma, Systemd, GnomeSession, Portal, PowerManagement, Logind };
    // A wake-up or an inhibitor moves from asked to held; a refusal, a release or a daemon gone ends it.
    enum class Stage { Asked, Held };
    struct Hold
    {
        Way way = Way::Plasma;
        Stage stage = Stage::Asked;
        quint64 request = 0;
        QString owner;  // the daemon that holds it
        qint64 due = 0; // a wake-up's second
        QString reason; // an inhibitor's reason
        uint cookie = 0;
        QString name; // a timer's unit, a portal request's path
        int fd = -1;  // logind's lock: held while open
        std::chrono::steady_clock::time_point deadline;
    };
    struct Want
    {
        std::optional<qint64> due;
        QString reason;
    };

    bool connectBus();
    void connectSystemBus();
    // Asks the bus who owns `name`, unless a change of owner tells first; then `known`, then the reconciling.
    void askOwner(const QDBusConnection& bus, const QString& name, const std::function<void()>& known);
    void reconcile();
    std::optional<Way> wakeWay() const;
    std::optional<Way> inhibitWay() const;
    bool usable(Way way) const;
    void refuse(Way way, const QString& owner);
    QString service(Way way) const;

    void askWake(int key, Way way, qint64 due);
    void askInhibit(Way way, const QString& reason);
    void keepIdleLock(const QString& reason);
    void askIdleLock(const QString& reason);
    QList<QDBusPendingCall> release(const Hold& hold, int timeoutMs = -1);
    void answered(quint64 request, bool ok, const QDBusMessage& reply);
    void held(Hold& hold, const QDBusMessage& reply);
    void orphan(std::optional<Hold>& hold);
    Hold* holdOf(quint64 request);
    void watch(quint64 request, const QDBusPendingCall& pending);
    void aimTimer();
    void overdue();

    void clearStale();
    void clearStaleUnits(const QDBusMessage& reply);
    void writeRecord();

    QString m_recordFile;
    std::unique_ptr<platform::OneShotTimer> m_answerTimer;
    bool m_triedBus = false;
    bool m_connected = false;
    bool m_systemConnected = false;
    int m_ownersUnknown = 0;
    QHash<QString, QString> m_owners; // service name: its unique name, empty when none
    QHash<int, QString> m_refusedBy;  // way: the owner that refused it, or failed to answer in time
    std::array<Want, 2> m_want;
    std::array<std::optional<Hold>, 2> m_wakes;
    std::optional<Hold> m_inhibit;
    std::optional<Hold> m_idleLock;
    std::optional<Hold> m_idleLockBefore; // held until the lock with the new reason is
    QHash<quint64, Hold> m_orphans;       // asked, then no longer wanted: cleared should the answer come
    quint64 m_lastRequest = 0;
    std::chrono::steady_clock::time_point m_aimedAt; // the deadline the answer timer is aimed at
    QString m_unitPrefix;
    bool m_staleCleared = false;
};

} // namespace desktop
