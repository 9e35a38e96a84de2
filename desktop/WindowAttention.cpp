#include "WindowAttention.h"

#include "Notifier.h"
#include "WindowHints.h"
#include "platform/OneShotTimer.h"

#include <QWidget>

namespace desktop {

WindowAttention::WindowAttention(QWidget& window, Notifier& notifier, platform::OneShotTimer& check,
                                 QObject* parent)
    : QObject(parent), m_window(window), m_notifier(notifier), m_check(check), m_watch(window)
{
    m_check.setHandler([this] { this->check(); });
    connect(&m_notifier, &Notifier::chosen, this, [this](int key) {
        m_shown.remove(key);
        settle();
        emit restoreRequested();
    });
    connect(&m_watch, &FrontWatch::mayHaveChanged, this, &WindowAttention::lookAgain);
}

WindowAttention::~WindowAttention()
{
    m_check.setHandler({});
}

void WindowAttention::call(int key, const QString& summary, const QString& body)
{
    if (inFront(m_window))
        return; // it came forward
    m_pending.insert(key, Pending{summary, body});
    if (!m_check.isActive())
        m_check.start(grace);
    settle();
}

void WindowAttention::withdraw(int key)
{
    m_pending.remove(key);
    if (m_shown.remove(key))
        m_notifier.withdraw(key);
    settle();
}

void WindowAttention::check()
{
    const auto pending = std::exchange(m_pending, {});
    if (inFront(m_window)) {
        withdrawAll();
        return;
    }
    // Up until the window comes forward, which the watch tells: nothing wakes the program meanwhile.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        m_notifier.notify(it.key(), it->summary, it->body);
        m_shown.insert(it.key());
    }
    settle();
}

void WindowAttention::withdrawAll()
{
    m_pending.clear();
    for (int key : std::exchange(m_shown, {}))
        m_notifier.withdraw(key);
    settle();
}

// The user has the window in front of them again: nothing stands in for it any more. A doubtful
// activation (the window manager's record says otherwise) waits for the record to change.
void WindowAttention::lookAgain()
{
    if (inFront(m_window))
        withdrawAll();
}

// Watches and waits only while something is called or up.
void WindowAttention::settle()
{
    const bool idle = m_pending.isEmpty() && m_shown.isEmpty();
    if (m_pending.isEmpty())
        m_check.stop();
    m_watch.follow(!idle);
}

} // namespace desktop
