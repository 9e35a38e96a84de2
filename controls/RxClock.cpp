/*
 * Draws the time as fixed-width character cells and wakes itself once a second through a
 * replaceable one-shot timer. tick() is the heart: it reads the clock function, repaints what
 * changed, arms the timer for the next second boundary and emits ticked(). Showing the widget
 * starts this chain and hiding it stops the timer. cellRects() serves both tick() and
 * paintEvent(), so the area repainted matches the area drawn. An accessibility interface reads the
 * same text that is painted.
 */
#include "RxClock.h"

#include "Bevel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <chrono>

namespace controls {

namespace {

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// What assistive technology reads of the clock: the time it shows is its name.
class ClockAccessible : public QAccessibleWidget
{
public:
    explicit ClockAccessible(TRxClock* clock) : QAccessibleWidget(clock, QAccessible::Clock) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value)
            return static_cast<const TRxClock*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Qt offers this factory objects of other classes too; a null result leaves them to the other
// factories.
QAccessibleInterface* clockAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(TRxClock::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ClockAccessible(static_cast<TRxClock*>(object));
    return nullptr;
}

} // namespace

TRxClock::TRxClock(QWidget* parent) : QWidget(parent), m_clock([] { return QDateTime::currentDateTime(); })
{
    QFont f = font();
    f.setPixelSize(15);
    f.setBold(true);
    setFont(f);
    setFocusPolicy(Qt::NoFocus);
    // Promises Qt that paintEvent() covers every pixel it is asked for, which its opening
    // fillRect() does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The widget is not visible yet, so this only hooks up the handler; the first tick comes with
    // showEvent().
    setTimer(std::make_unique<platform::PreciseOneShotTimer>());
    m_text = render(m_clock().time());
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(clockAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
}

TRxClock::~TRxClock() = default;

void TRxClock::setSeparator(const QString& separator)
{
    if (separator == m_separator)
        return;
    m_separator = separator;
    refresh();
    update();
}

void TRxClock::setBackground(const QColor& colour)
{
    m_background = colour;
    update();
}

void TRxClock::setClock(ClockFunction clock)
{
    m_clock = std::move(clock);
    refresh();
    if (isVisible())
        tick();
}

void TRxClock::setTimer(std::unique_ptr<platform::OneShotTimer> timer)
{
    m_timer = std::move(timer);
    m_timer->setHandler([this] { tick(); });
    if (isVisible())
        tick();
}

QString TRxClock::render(const QTime& time) const
{
    return twoDigits(time.hour()) + m_separator + twoDigits(time.minute()) + m_separator +
           twoDigits(time.second());
}

void TRxClock::tick()
{
    const QDateTime now = m_clock();
    const QString text = render(now.time());
    // An early wake-up can find the same second still showing; nothing is painted then, but the
    // timer is armed again all the same.
    if (text != m_text) {
        // Only the cells whose character changed are repainted.
        const QList<QRect> oldCells = cellRects();
        const QString oldText = m_text;
        m_text = text;
        if (QAccessible::isActive()) {
            QAccessibleEvent changed(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
        // Painted here rather than posted, so that a second costs the event loop one round, not two.
        if (oldText.size() != text.size()) {
            // A different length moves the whole centred block, so the old cells no longer match
            // the new ones.
            repaint();
        } else {
            // From 12:34:59 to 12:35:00 the characters at 4, 6 and 7 differ, and just those three
            // cells are repainted.
            QRegion changed;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] != oldText[i])
                    changed += oldCells[i];
            }
            repaint(changed);
        }
    }
    // Aim at the next second boundary; a wake-up that lands a hair early just re-aims.
    const int msec = now.time().msec();
    m_timer->start(std::chrono::milliseconds(1000 - msec));
    emit ticked();
}

void TRxClock::refresh()
{
    m_text = render(m_clock().time());
}

QList<QRect> TRxClock::cellRects() const
{
    // Measured once per font: each second asks twice, for the cells to repaint and for the paint.
    if (m_cellSize.isEmpty()) {
        const QFontMetrics fm(font());
        m_cellSize = QSize(fm.horizontalAdvance(QLatin1Char('8')), fm.height());
    }
    // The block is centred: in a width of 82, eight cells of 9 take 72 and start at x = 5.
    const int cellWidth = m_cellSize.width();
    const int cellHeight = m_cellSize.height();
    const qsizetype count = m_text.size();
    const int blockWidth = cellWidth * static_cast<int>(count);
    const int left = (width() - blockWidth) / 2;
    const int top = (height() - cellHeight) / 2;
    QList<QRect> cells;
    cells.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        cells.append(QRect(left + static_cast<int>(i) * cellWidth, top, cellWidth, cellHeight));
    return cells;
}

QSize TRxClock::sizeHint() const
{
    const QFontMetrics fm(font());
    // Room for eight cells, as in hh:mm:ss with a one-character separator, and 4 pixels on each
    // side, two of them for the frame.
    return QSize(fm.horizontalAdvance(QLatin1Char('8')) * 8 + 8, fm.height() + 8);
}

void TRxClock::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect r = rect();
    const QRect dirty = event->rect();
    painter.fillRect(dirty, m_background);
    const QPalette& pal = palette();
    // Most seconds only a digit or two is repainted: the frame and the other cells are left alone.
    if (!r.adjusted(2, 2, -2, -2).contains(dirty)) {
        // Two one-pixel rings, raised outside and lowered inside, hence the margin of 2 in the
        // test above.
        drawBevel(painter, r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
        drawBevel(painter, r.adjusted(1, 1, -1, -1), pal.color(QPalette::Dark), pal.color(QPalette::Light));
    }

    painter.setPen(pal.color(QPalette::WindowText));
    painter.setFont(font());
    const QList<QRect> cells = cellRects();
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // The dirty rectangle bounds all changed cells, so an unchanged one between them is drawn
        // too, clipped to the region.
        if (cells[i].intersects(dirty))
            painter.drawText(cells[i], Qt::AlignCenter, QString(m_text[i]));
    }
}

void TRxClock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Brings a text gone stale while hidden up to date and starts the timer that hideEvent()
    // stopped.
    tick();
}

void TRxClock::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void TRxClock::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // An empty size makes cellRects() measure again in the new font.
        m_cellSize = QSize();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace controls
