#include "AlarmSlot.h"

namespace alarms {

AlarmSlot::AlarmSlot(SlotView& view, Host& host, const Clock& clock, TickSource& ticks,
                     const FormatProvider& format)
    : m_view(view), m_host(host), m_clock(clock), m_ticks(ticks), m_format(format)
{
}

} // namespace alarms
