/*
 * Constructs a plain QWidget and adds no behaviour to it.
 */
#include "RxClock.h"

namespace platform {

TRxClock::TRxClock(QWidget* parent) : QWidget(parent) {}

} // namespace platform
