#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <utility>

namespace platform {

// A single wake-up that its owner re-aims each time; tests substitute one they fire by hand.
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;

    virtual void start(std::chrono::milliseconds delay) = 0; // replaces a pending wake-up
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

protected:
    void elapse()
    {
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
};

// The real one: a precise single-shot QTimer, so that wake-ups land on the millisecond asked for.
class PreciseOneShotTimer final : public OneShotTimer
{
public:
    PreciseOneShotTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { elapse(); });
    }

    void start(std::chrono::milliseconds delay) override { m_timer.start(delay); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace platform
