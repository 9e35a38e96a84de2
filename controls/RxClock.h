#pragma once

#include "platform/OneShotTimer.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

namespace controls {

// A digital clock: the local time as hh, mm and ss joined by a separator, each character in a cell as
// wide as the digit 8 so that the figures stand still while they change. It redraws on every wall-clock
// second boundary and sleeps while hidden.
class TRxClock : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRxClock)
public:
    using ClockFunction = std::function<QDateTime()>;

    explicit TRxClock(QWidget* parent = nullptr);
    ~TRxClock() override;

    void setSeparator(const QString& separator);
    QString separator() const { return m_separator; }

    void setBackground(const QColor& colour);
    QColor background() const { return m_background; }

    // For tests: the time source and the wake-up.
    void setClock(ClockFunction clock);
    void setTimer(std::unique_ptr<platform::OneShotTimer> timer);

    QString text() const { return m_text; }

    // One cell per character of text(), in this widget's coordinates.
    QList<QRect> cellRects() const;

    QSize sizeHint() const override;

signals:
    // After each wake-up while shown, about the start of each second.
    void ticked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tick();
    void refresh();
    QString render(const QTime& time) const;

    ClockFunction m_clock;
    std::unique_ptr<platform::OneShotTimer> m_timer;
    QString m_separator = QStringLiteral(":");
    QColor m_background{233, 233, 233};
    QString m_text;
    mutable QSize m_cellSize; // empty until measured in the current font
};

} // namespace controls
