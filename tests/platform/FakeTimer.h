#pragma once

#include "platform/OneShotTimer.h"

#include <optional>

// A wake-up that only the test fires; it remembers what it was last aimed at.
class FakeTimer : public platform::OneShotTimer
{
public:
    void start(std::chrono::milliseconds delay) override { m_delay = delay; }
    void stop() override { m_delay.reset(); }
    bool isActive() const override { return m_delay.has_value(); }

    std::optional<std::chrono::milliseconds> delay() const { return m_delay; }

    void fire()
    {
        m_delay.reset();
        elapse();
    }

private:
    std::optional<std::chrono::milliseconds> m_delay;
};
