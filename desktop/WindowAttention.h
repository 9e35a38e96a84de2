#pragma once

#include "WindowHints.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>

class QWidget;

namespace platform {
class OneShotTimer;
} // namespace platform

namespace desktop {

class Notifier;

// Makes sure the user sees a window that was asked to the front: where the desktop kept it back (a Wayland
// compositor, a refused focus, a window still minimised) a notification stands in for it until the window
// is active again. Each reason to call has its key and its own notification.
class WindowAttention : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowAttention)
public:
    // How long the desktop has to bring the window forward before the notification goes up.
    static constexpr std::chrono::milliseconds grace{1500};

    WindowAttention(QWidget& window, Notifier& notifier, platform::OneShotTimer& check,
                    QObject* parent = nullptr);
    ~WindowAttention() override;

    // Call after asking for the window to come to the front.
    void call(int key, const QString& summary, const QString& body);
    // The reason to call has gone; so does its notification.
    void withdraw(int key);
    // The user brought the window back: every notification goes.
    void withdrawAll();

signals:
    // The user chose a notification: the window should come back.
    void restoreRequested();

private:
    struct Pending
    {
        QString summary, body;
    };
    void check();
    void lookAgain();
    void settle();

    QWidget& m_window;
    Notifier& m_notifier;
    platform::OneShotTimer& m_check;
    FrontWatch m_watch;
    QHash<int, Pending> m_pending; // called, not yet checked
    QSet<int> m_shown;             // notifications up
};

} // namespace desktop
