#pragma once

#include <QPoint>
#include <QWidget>

// Whether a pointer at `at` in `window` lands on `control` or on one of its parts.
inline bool answersAt(const QWidget* window, const QWidget* control, QPoint at)
{
    for (const QWidget* w = window->childAt(at); w; w = w->parentWidget())
        if (w == control)
            return true;
    return false;
}
