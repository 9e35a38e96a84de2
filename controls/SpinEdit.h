#pragma once

// controls/: the controls the windows are made of; Qt Widgets only, no D-Bus, no X server.

#include "platform/OneShotTimer.h"

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;

namespace controls {

// A numeric field with up and down arrows. Unlike QSpinBox it lets any typed number through and only
// corrects it when the focus leaves, so a value outside the range can be read until then.
class TSpinEdit : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSpinEdit)
public:
    static constexpr std::chrono::milliseconds repeatDelay{400};
    static constexpr std::chrono::milliseconds repeatInterval{100};
    static constexpr int arrowWidth = 15;

    explicit TSpinEdit(QWidget* parent = nullptr);
    ~TSpinEdit() override;

    void setRange(int minimum, int maximum); // leaves the text as it is
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    // The text read as a whole decimal number, unclamped; nothing when it is not one that an int holds.
    std::optional<int> number() const;
    // number(), or minimum() when the text is not a whole number.
    int value() const;
    void setValue(int value); // put into the range

    QString text() const;
    void setText(const QString& text);
    void selectAll();
    QString selectedText() const;

    // The colour of enabled text; disabled text keeps the palette's grey.
    void setTextColour(const QColor& colour);
    QColor textColour() const;
    void setBaseColour(const QColor& colour);

    // The one separator that typing lets through besides digits and signs.
    void setDecimalSeparator(const QString& separator) { m_decimalSeparator = separator; }
    QString decimalSeparator() const { return m_decimalSeparator; }

    void setRepeatTimer(std::unique_ptr<platform::OneShotTimer> timer);
    // What a refused key sounds like; QApplication::beep unless replaced (an empty one restores it).
    void setBeeper(std::function<void()> beep);

    // Arrow halves, in this widget's coordinates.
    QRect upArrowRect() const;
    QRect downArrowRect() const;

    // Adds steps and puts the result into the range; never wraps.
    void stepBy(int steps);

signals:
    void textChanged(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Text;
    class Arrows;
    friend class Text;
    friend class Arrows;

    bool acceptsTyped(const QString& typed) const;
    void refuse() const;
    void correctIntoRange();

    Text* m_edit = nullptr;
    Arrows* m_arrows = nullptr;
    int m_minimum = 0;
    int m_maximum = 100;
    QString m_decimalSeparator;
    std::function<void()> m_beep;
};

// The text cursor stops blinking after restAfter without a key or a click, as desktops do to let the
// machine sleep between seconds, and blinks again at the next. One for the application, made with the
// first field; it sets the application's flash time, which every line edit follows.
class CursorRest : public QObject
{
    Q_DISABLE_COPY_MOVE(CursorRest)
public:
    static constexpr std::chrono::seconds restAfter{10};

    static CursorRest& instance();
    ~CursorRest() override;

    void setTimer(std::unique_ptr<platform::OneShotTimer> timer); // for tests
    bool resting() const { return m_resting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CursorRest();
    void rest();
    void wake();

    std::unique_ptr<platform::OneShotTimer> m_timer;
    int m_flashTime = 0; // the desktop's, kept while resting
    bool m_resting = false;
};

// A whole decimal number with an optional sign and surrounding blanks; huge magnitudes saturate.
std::optional<long long> parseWholeNumber(const QString& text);

} // namespace controls
