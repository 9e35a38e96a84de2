#include "WindowAttention.h"

#include "Notifier.h"
#include "WindowHints.h"
#include "platform/OneShotTimer.h"

#include <QEvent>
#include <QWidget>

namespace desktop {

WindowAttention::WindowAttention(QWidget& window, Notifier& notifier, platform::OneShotTimer& check,
                                 QObject* parent)
    : QObject(parent), m_window(window), m_notifier(notifier), m_check(check)
{
    m_check.setHandler([this] { this->check(); });
    connect(&m_notifier, &Notifier::chosen, this, [this](int key) {
        m_shown.remove(key);
        if (m_pending.isEmpty() && m_shown.isEmpty())
            m_check.stop();
        emit restoreRequested();
    });
    m_window.installEventFilter(this);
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
}

void WindowAttention::withdraw(int key)
{
    m_pending.remove(key);
    if (m_shown.remove(key))
        m_notifier.withdraw(key);
    if (m_pending.isEmpty() && m_shown.isEmpty())
        m_check.stop();
}

void WindowAttention::check()
{
    const auto pending = std::exchange(m_pending, {});
    if (inFront(m_window)) {
        withdrawAll();
        return;
    }
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        m_notifier.notify(it.key(), it->summary, it->body);
        m_shown.insert(it.key());
    }
    // Qt may already count the window as active when the window manager brings it forward, and then tells
    // nothing: while a notice is up, look again now and then.
    if (!m_shown.isEmpty())
        m_check.start(grace);
}

void WindowAttention::withdrawAll()
{
    m_pending.clear();
    m_check.stop();
    for (int key : std::exchange(m_shown, {}))
        m_notifier.withdraw(key);
}

bool WindowAttention::eventFilter(QObject* watched, QEvent* event)
{
    // The user has the window in front of them again: nothing stands in for it any more. A doubtful
    // activation (the window manager's record says otherwise) waits for the next look.
    if (watched == &m_window && event->type() == QEvent::WindowActivate && inFront(m_window))
        withdrawAll();
    return QObject::eventFilter(watched, event);
}

} // namespace desktop
