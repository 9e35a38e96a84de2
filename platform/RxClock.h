/*
 * Declares a QWidget subclass that has only a constructor.
 */
#pragma once

#include <QWidget>

namespace platform {

class TRxClock : public QWidget
{
    Q_OBJECT
public:
    explicit TRxClock(QWidget* parent = nullptr);
};

} // namespace platform
