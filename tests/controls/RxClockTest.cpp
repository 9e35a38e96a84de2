/*
 * Drives TRxClock with a time and a timer that the test controls: the clock reads m_now through
 * the function given to setClock and arms a FakeTimer in place of a real one. A test moves the
 * time with setNow and then calls fire, in that order, because the clock looks at the time during
 * the wake-up. Results are read from the text, from the delay asked of the timer, from grabbed
 * pictures and from logged paint events. Each test gets a new clock that starts at 12:00:00.300.
 */
#include "controls/RxClock.h"

#include "FakeTimer.h"

#include <QPaintEvent>
#include <QTest>
#include <QTimeZone>
#include <algorithm>

using namespace std::chrono_literals;
using controls::TRxClock;

class RxClockTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void text_data();
    void text();
    void separatorChangeShowsAtOnce();
    void cellsAsWideAsAnEightCentredAsABlock();
    void panelBackgroundAndBevels();
    void wakesAtEachSecondBoundary();
    void earlyWakeUpReaims();
    void aTickPaintsTheChangedCellsAtOnce_data();
    void aTickPaintsTheChangedCellsAtOnce();
    void sleepsWhileHidden();

private:
    // UTC has no daylight-saving shifts, so the hour set here is the hour the clock reads.
    void setNow(QTime time) { m_now = QDateTime(QDate(2024, 3, 1), time, QTimeZone::utc()); }

    TRxClock* m_clock = nullptr;
    // Not owned here: ownership moves to the clock in init, so use this pointer only while m_clock
    // is alive.
    FakeTimer* m_timer = nullptr;
    QDateTime m_now;
};

void RxClockTest::init()
{
    // With 300 ms of the second gone, the first wake-up is due 700 ms after the clock is shown.
    setNow(QTime(12, 0, 0, 300));
    m_clock = new TRxClock;
    // Captures this and not the time, so a later setNow is seen at the clock's next reading.
    m_clock->setClock([this] { return m_now; });
    auto timer = std::make_unique<FakeTimer>();
    // Taken before the move below, which leaves timer empty.
    m_timer = timer.get();
    m_clock->setTimer(std::move(timer));
    m_clock->resize(82, 30);
    QFont f = m_clock->font();
    // A size in pixels does not vary with the screen's resolution, which the cell measurements
    // rely on.
    f.setPixelSize(15);
    f.setBold(true);
    m_clock->setFont(f);
}

void RxClockTest::cleanup()
{
    delete m_clock;
    m_clock = nullptr;
}

void RxClockTest::text_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("midnight") << QTime(0, 0, 0) << ":"
                              << "00:00:00";
    QTest::newRow("leading zeros") << QTime(7, 5, 9) << ":"
                                   << "07:05:09";
    QTest::newRow("afternoon, 24-hour") << QTime(13, 0, 0) << ":"
                                        << "13:00:00";
    // Rounding would turn 23:59:59.999 into midnight, so the fraction has to be cut off.
    QTest::newRow("last second, milliseconds dropped") << QTime(23, 59, 59, 999) << ":"
                                                       << "23:59:59";
    QTest::newRow("dot separator") << QTime(9, 30, 0) << "."
                                   << "09.30.00";
}

void RxClockTest::text()
{
    QFETCH(QTime, time);
    QFETCH(QString, separator);
    QFETCH(QString, expected);

    setNow(time);
    m_clock->setSeparator(separator);
    m_clock->show();
    QCOMPARE(m_clock->text(), expected);
}

void RxClockTest::separatorChangeShowsAtOnce()
{
    m_clock->show();
    QCOMPARE(m_clock->text(), QStringLiteral("12:00:00"));
    // Neither the time nor the timer moves between the two comparisons, so the new text has to
    // come from the setter itself.
    m_clock->setSeparator(QStringLiteral("."));
    QCOMPARE(m_clock->text(), QStringLiteral("12.00.00"));
}

// Painted, each character sits in a cell as wide as an 8, so a changing figure never moves its neighbours,
// and the eight cells sit centred in the panel. A character's cell is found as the columns where the
// picture changes when that character alone changes.
void RxClockTest::cellsAsWideAsAnEightCentredAsABlock()
{
    m_clock->show();
    const auto paint = [this](QTime time) {
        setNow(time);
        // Without the wake-up the clock would still show the earlier time in the picture.
        m_timer->fire();
        return m_clock->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage base = paint(QTime(10, 0, 0));
    const int eight = QFontMetrics(m_clock->font()).horizontalAdvance(QLatin1Char('8'));
    // Each time differs from 10:00:00 in one character: 10:10:00 changes position 3 alone.
    // Positions 2 and 5 are the separators, which do not change.
    const struct
    {
        int position = 0;
        QTime time;
    } changes[] = {{0, QTime(20, 0, 0)}, {1, QTime(11, 0, 0)},  {3, QTime(10, 10, 0)},
                   {4, QTime(10, 1, 0)}, {6, QTime(10, 0, 10)}, {7, QTime(10, 0, 1)}};
    QList<double> centres;
    int previousRight = -1;
    for (const auto& change : changes) {
        const QImage changed = paint(change.time);
        QCOMPARE(changed.size(), base.size());
        // Starts as an empty span, left past the last column and right before the first, so two
        // equal pictures fail the first check below.
        int left = base.width(), right = -1;
        for (int x = 0; x < base.width(); ++x) {
            for (int y = 0; y < base.height(); ++y) {
                if (changed.pixel(x, y) != base.pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        const QString where =
            QStringLiteral("character %1: columns %2 to %3").arg(change.position).arg(left).arg(right);
        QVERIFY2(right >= left, qPrintable(where));
        QVERIFY2(right - left + 1 <= eight, qPrintable(where)); // nothing beside it moved
        // The spans must follow one another without overlapping, in the order of the characters.
        QVERIFY2(left > previousRight, qPrintable(where));
        previousRight = right;
        centres << (left + right) / 2.0;
    }
    // One cell apart within a pair, three across a separator; the block centred in the panel.
    const QList<int> cells{0, 1, 3, 4, 6, 7};
    // The distance from the first character is the number of cells between them times the width of
    // an 8. If an 8 were 9 pixels wide, position 3 would be due 27 pixels to the right. The 2
    // pixels of slack allow for figures whose changed columns do not fill the cell evenly.
    for (qsizetype i = 1; i < centres.size(); ++i)
        QVERIFY2(qAbs(centres[i] - centres[0] - (cells[i] - cells[0]) * eight) <= 2,
                 qPrintable(QStringLiteral("character %1 at %2, the first at %3, an 8 is %4")
                                .arg(cells[i])
                                .arg(centres[i])
                                .arg(centres[0])
                                .arg(eight)));
    // Positions 0 and 7 lie at the two ends, so their mean is the middle of the block. In a panel
    // 82 wide the columns run from 0 to 81 and the middle is 40.5.
    QVERIFY2(qAbs((centres.first() + centres.last()) / 2.0 - (m_clock->width() - 1) / 2.0) <= 2,
             qPrintable(QStringLiteral("%1 and %2 in a panel %3 wide")
                            .arg(centres.first())
                            .arg(centres.last())
                            .arg(m_clock->width())));
}

void RxClockTest::panelBackgroundAndBevels()
{
    m_clock->show();
    const QImage image = m_clock->grab().toImage();
    const QPalette& pal = m_clock->palette();
    // Half the width picks a point in the middle of an edge, clear of the corners where light and
    // dark meet.
    const int w = m_clock->width();
    const int h = m_clock->height();
    // Raised outer ring: light top-left, dark bottom-right; lowered inner ring the other way round.
    QCOMPARE(image.pixelColor(w / 2, 0).rgb(), pal.color(QPalette::Light).rgb());
    QCOMPARE(image.pixelColor(w / 2, h - 1).rgb(), pal.color(QPalette::Dark).rgb());
    QCOMPARE(image.pixelColor(w / 2, 1).rgb(), pal.color(QPalette::Dark).rgb());
    QCOMPARE(image.pixelColor(w / 2, h - 2).rgb(), pal.color(QPalette::Light).rgb());
    // The first pixel inside both rings, where the panel's own fill shows; it is a fixed grey and
    // does not follow the palette.
    QCOMPARE(image.pixelColor(2, 2).rgb(), QColor(233, 233, 233).rgb());
}

void RxClockTest::wakesAtEachSecondBoundary()
{
    m_clock->show();
    // The delay is what is left of the second: 1000 - 300 = 700.
    QCOMPARE(m_timer->delay(), std::optional(700ms));

    setNow(QTime(12, 0, 1, 2));
    m_timer->fire();
    QCOMPARE(m_clock->text(), QStringLiteral("12:00:01"));
    // The timer was 2 ms late, so the next delay is 998 and the lateness does not add up from tick
    // to tick.
    QCOMPARE(m_timer->delay(), std::optional(998ms));

    // A late wake-up that skipped a second still shows the current one.
    setNow(QTime(12, 0, 3, 40));
    m_timer->fire();
    QCOMPARE(m_clock->text(), QStringLiteral("12:00:03"));
    // Second 2 was missed altogether; the aim is again the next boundary, 1000 - 40 = 960.
    QCOMPARE(m_timer->delay(), std::optional(960ms));
}

void RxClockTest::earlyWakeUpReaims()
{
    m_clock->show();
    // The timer fires 1 ms before the boundary. The text must not run ahead, and the clock asks
    // for the missing 1 ms; a full second here would show 12:00:01 late.
    setNow(QTime(12, 0, 0, 999));
    m_timer->fire();
    QCOMPARE(m_clock->text(), QStringLiteral("12:00:00"));
    QCOMPARE(m_timer->delay(), std::optional(1ms));
}

// Cells are character positions in the text, with 2 and 5 for the separators. From 12:59:59 to
// 13:00:00 the leading 1 stays, so cell 0 is not in the list.
void RxClockTest::aTickPaintsTheChangedCellsAtOnce_data()
{
    QTest::addColumn<QTime>("before");
    QTest::addColumn<QTime>("after");
    QTest::addColumn<QList<int>>("cells");

    QTest::newRow("one digit") << QTime(12, 0, 0, 300) << QTime(12, 0, 1, 2) << QList<int>{7};
    QTest::newRow("two digits") << QTime(12, 0, 9, 300) << QTime(12, 0, 10, 2) << QList<int>{6, 7};
    QTest::newRow("the hour") << QTime(12, 59, 59, 300) << QTime(13, 0, 0, 2) << QList<int>{1, 3, 4, 6, 7};
    QTest::newRow("the same second") << QTime(12, 0, 0, 300) << QTime(12, 0, 0, 999) << QList<int>{};
}

// The changed cells are painted before the wake-up returns, with no second round of the event loop,
// and nothing else of the clock is.
void RxClockTest::aTickPaintsTheChangedCellsAtOnce()
{
    QFETCH(QTime, before);
    QFETCH(QTime, after);
    QFETCH(QList<int>, cells);

    setNow(before);
    m_clock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_clock));
    // Clears the paints that came from showing the window, so that the log starts with the tick.
    QCoreApplication::processEvents();

    struct PaintLog : QObject
    {
        QList<QRegion> regions;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                regions << static_cast<QPaintEvent*>(event)->region();
            // False passes the event on, so the clock still paints itself.
            return false;
        }
    } log;
    m_clock->installEventFilter(&log);

    setNow(after);
    // The event loop does not run between this call and the first count, so a paint that was
    // merely queued would be missing from the log.
    m_timer->fire();
    QRegion expected;
    for (int cell : cells)
        expected += m_clock->cellRects().at(cell);
    // Changed cells arrive together in one paint event, not one each; an unchanged text brings
    // none.
    QCOMPARE(log.regions.size(), cells.isEmpty() ? 0 : 1);
    if (!cells.isEmpty())
        QCOMPARE(log.regions.first(), expected);
    QCoreApplication::processEvents();
    // A repaint left waiting in the queue would have been delivered just now and raised the count.
    QCOMPARE(log.regions.size(), cells.isEmpty() ? 0 : 1);
}

void RxClockTest::sleepsWhileHidden()
{
    m_clock->show();
    QVERIFY(m_timer->isActive());
    m_clock->hide();
    // A hidden clock has nothing to show, so it must not keep waking the program.
    QVERIFY(!m_timer->isActive());

    setNow(QTime(13, 30, 15, 500));
    m_clock->show();
    // No wake-up was fired while hidden, so show itself has to take up the current time and arm
    // the timer again, here for 1000 - 500 = 500 ms.
    QCOMPARE(m_clock->text(), QStringLiteral("13:30:15"));
    QCOMPARE(m_timer->delay(), std::optional(500ms));
}

QTEST_MAIN(RxClockTest)
#include "RxClockTest.moc"
