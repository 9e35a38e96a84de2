/*
 * Declares a bare QWidget subclass with its own meta-object.
 */
#pragma once

#include <QWidget>

namespace platform {

class TSpinEdit : public QWidget
{
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);
};

} // namespace platform
