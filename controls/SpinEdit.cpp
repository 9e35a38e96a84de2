#include "SpinEdit.h"

#include "Bevel.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleHints>
#include <algorithm>
#include <iterator>
#include <limits>

namespace controls {

// Reads an optional sign and ASCII digits after trimming: "+5" gives 5 and " -007 " gives -7.
// Anything else in the text, such as "1.5" or "1 2", gives no number at all rather than a partial
// one.
std::optional<long long> parseWholeNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    // Nothing at all, or a sign with no digits after it.
    if (i == t.size())
        return std::nullopt;
    constexpr long long saturation = 1'000'000'000'000'000'000LL;
    long long magnitude = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // From 10^17 on, a further digit pins the magnitude at 10^18 instead of multiplying. That
        // stays within long long however many digits follow, and is still far outside int, so
        // callers can compare it with their bounds.
        magnitude = magnitude >= saturation / 10 ? saturation : magnitude * 10 + (c - u'0');
    }
    return negative ? -magnitude : magnitude;
}

namespace {

// The editing keys of a text box under the platform's own bindings (Ctrl+K and Ctrl+Shift+A under X11's,
// Ctrl+Y on others); every other printable key with a modifier besides Shift is refused, or Alt, AltGr or
// Meta would type the letter.
bool isEditingShortcut(const QKeyEvent* event)
{
    static constexpr QKeySequence::StandardKey editing[] = {
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::Cut,
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::SelectAll,
        QKeySequence::Deselect,
        QKeySequence::Delete,
        QKeySequence::Backspace,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,
        QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
    };
    return std::any_of(std::begin(editing), std::end(editing),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

// A key that stands for a character, whatever text the modifiers made of it (Ctrl+B types "\x02").
bool isCharacterKey(const QKeyEvent* event)
{
    // Key codes from Space up to Escape stand for characters; Escape, Tab, Backspace, the arrows
    // and function keys start at Key_Escape, and count only if their text is printable.
    const QString text = event->text();
    return (event->key() >= Qt::Key_Space && event->key() < Qt::Key_Escape) ||
           std::any_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

} // namespace

// The text part: filters typing, steps on Up and Down, and selects all when entered from afar.
class TSpinEdit::Text : public QLineEdit
{
public:
    explicit Text(TSpinEdit* owner) : QLineEdit(owner), m_owner(owner)
    {
        // Composed input would bypass the key filter; inputMethodEvent() filters what still arrives.
        setAttribute(Qt::WA_InputMethodEnabled, false);
    }

protected:
    // Handles the stepping keys first, then refuses unwanted characters, and leaves the rest to
    // QLineEdit. A refused key beeps and returns with the event still accepted, so it does not
    // travel on to the parent.
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Up:
            m_owner->stepBy(1);
            return;
        case Qt::Key_Down:
            m_owner->stepBy(-1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_owner->refuse();
            return;
        default:
            break;
        }
        // Paste counts as an editing shortcut and skips the character check, so code that reads
        // the text must cope with whatever was pasted.
        if (!isEditingShortcut(event) && isCharacterKey(event)) {
            // Shift is allowed because + or - may need it, and the keypad flag because digits from
            // the number pad carry it.
            const bool modified = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
            if (modified || !m_owner->acceptsTyped(event->text())) {
                m_owner->refuse();
                return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }

    // An input method or a compose sequence commits text in one go: it passes the same filter as typing,
    // and nothing is shown before it is committed.
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        // A commit is taken whole or not at all: "12" goes in, while "12a" is refused with one
        // beep and leaves the text as it was.
        const QString commit = event->commitString();
        if (commit.isEmpty() && event->preeditString().isEmpty())
            return QLineEdit::inputMethodEvent(event);
        event->accept();
        // Only a preview of text still being composed: accepted, but not passed on, so it never
        // appears.
        if (commit.isEmpty())
            return;
        // acceptsTyped() lets control characters pass for the sake of key events, so a commit has
        // to be checked for them separately.
        const bool control = std::any_of(commit.begin(), commit.end(), [](QChar c) { return !c.isPrint(); });
        if (control || !m_owner->acceptsTyped(commit)) {
            m_owner->refuse();
            return;
        }
        // A fresh event carries over the commit and the range it replaces, but no preview text.
        QInputMethodEvent filtered;
        filtered.setCommitString(commit, event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&filtered);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        // Tab selects the whole number so that typing replaces it. A click keeps the cursor where
        // it landed, and coming back from a popup or another window keeps the earlier selection.
        if (!keepsFocus(event->reason()) && event->reason() != Qt::MouseFocusReason)
            selectAll();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // Range correction waits for a real departure; opening the context menu or switching
        // windows leaves a half-typed number alone.
        if (!keepsFocus(event->reason()))
            m_owner->correctIntoRange();
    }

private:
    // A popup or another window took the keyboard for a while; the field is still the window's focus.
    static bool keepsFocus(Qt::FocusReason reason)
    {
        return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
    }

    TSpinEdit* m_owner;
};

// The two arrow buttons stacked at the right edge, over the text part's frame. They sit beside the text
// part, not inside it, so that a press on them does not hand it the focus as a press on the text would.
class TSpinEdit::Arrows : public QWidget
{
public:
    enum class Part { None, Up, Down };

    explicit Arrows(TSpinEdit* owner) : QWidget(owner), m_owner(owner)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setRepeatTimer(std::make_unique<platform::PreciseOneShotTimer>());
    }

    void setRepeatTimer(std::unique_ptr<platform::OneShotTimer> timer)
    {
        m_timer = std::move(timer);
        m_timer->setHandler([this] { repeat(); });
    }

    // The lower part takes the odd pixel: a height of 25 splits into 12 and 13. Pass Up or Down
    // only, since None would get the lower part.
    QRect partRect(Part part) const
    {
        const int upHeight = height() / 2;
        if (part == Part::Up)
            return QRect(0, 0, width(), upHeight);
        return QRect(0, upHeight, width(), height() - upHeight);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // A press does not step yet. The step comes on release, or from repeat() once the button
        // has been held for repeatDelay.
        m_pressed = partAt(event->position().toPoint());
        if (m_pressed == Part::None)
            return;
        m_pointerOnPressed = true;
        // The release may never reach the arrows: a modal box opened meanwhile blocks the window, and
        // another window taken to the front keeps it. The hold then ends there.
        window()->installEventFilter(this);
        if (!m_owner->m_edit->hasFocus()) {
            // Taking the focus also makes the field left behind correct its own text, through its
            // focusOutEvent().
            m_owner->m_edit->setFocus(Qt::OtherFocusReason);
            m_owner->m_edit->selectAll(); // also when the window gets the focus only later
        }
        m_timer->start(repeatDelay);
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_pressed == Part::None)
            return;
        // Sliding off the part lifts its look and pauses the stepping but keeps the hold; sliding
        // back resumes it.
        const bool on = partAt(event->position().toPoint()) == m_pressed;
        if (on != m_pointerOnPressed) {
            m_pointerOnPressed = on;
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || m_pressed == Part::None)
            return;
        // Copied first, since release() resets m_pressed. The step is made only if the pointer is
        // still over the part it pressed, also when the hold has already repeated.
        const Part pressed = m_pressed;
        release();
        if (partAt(event->position().toPoint()) == pressed)
            m_owner->stepBy(pressed == Part::Up ? 1 : -1);
    }

    void changeEvent(QEvent* event) override
    {
        // A disabled arrow gets no mouse release, so the hold has to end here.
        if (event->type() == QEvent::EnabledChange && !isEnabled())
            release();
        QWidget::changeEvent(event);
    }

    void hideEvent(QHideEvent* event) override
    {
        release();
        QWidget::hideEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintPart(painter, Part::Up);
        paintPart(painter, Part::Down);
    }

private:
    Part partAt(QPoint pos) const
    {
        if (partRect(Part::Up).contains(pos))
            return Part::Up;
        if (partRect(Part::Down).contains(pos))
            return Part::Down;
        return Part::None;
    }

    void repeat()
    {
        if (m_pressed == Part::None)
            return;
        // Armed before the step, because the step can emit textChanged: if a slot then opens a
        // modal box, release() finds the timer running and stops it. Armed even with the pointer
        // off the part, so that repeating can resume.
        m_timer->start(repeatInterval);
        if (m_pointerOnPressed)
            m_owner->stepBy(m_pressed == Part::Up ? 1 : -1);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowDeactivate)
            release();
        // The window is only watched: the event goes on to it as usual.
        return QWidget::eventFilter(watched, event);
    }

    // Ends a hold, however it came about. Calling it with nothing pressed does no harm, which
    // hideEvent() and changeEvent() rely on.
    void release()
    {
        window()->removeEventFilter(this);
        m_timer->stop();
        m_pressed = Part::None;
        update();
    }

    void paintPart(QPainter& painter, Part part) const
    {
        const QRect r = partRect(part);
        const QPalette& pal = palette();
        const bool sunken = m_pressed == part && m_pointerOnPressed;
        painter.fillRect(r, pal.button());

        const QColor topLeft = sunken ? pal.color(QPalette::Dark) : pal.color(QPalette::Light);
        const QColor bottomRight = sunken ? pal.color(QPalette::Light) : pal.color(QPalette::Dark);
        drawBevel(painter, r, topLeft, bottomRight);

        // A small solid triangle, nudged down and right while pressed, as push buttons do.
        const int half = std::max(1, std::min((r.width() - 4) / 2, r.height() / 3));
        QPoint centre = r.center();
        if (sunken)
            centre += QPoint(1, 1);
        // The triangle straddles the centre: with a half of 4, the Up apex lies 2 pixels above it
        // and the base 2 below. Down mirrors this.
        const int apexY = part == Part::Up ? centre.y() - half / 2 : centre.y() + half / 2;
        const int baseY = part == Part::Up ? apexY + half : apexY - half;
        const QPoint points[] = {QPoint(centre.x(), apexY), QPoint(centre.x() - half, baseY),
                                 QPoint(centre.x() + half, baseY)};
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawPolygon(points, 3);
    }

    TSpinEdit* m_owner;
    std::unique_ptr<platform::OneShotTimer> m_timer;
    // The part being held, or None between presses; the move, release and repeat handlers do
    // nothing while it is None.
    Part m_pressed = Part::None;
    // Means something only during a hold: release() leaves it as it was and the next press sets
    // it.
    bool m_pointerOnPressed = false;
};

CursorRest& CursorRest::instance()
{
    // The object belongs to the application and is deleted with it. The QPointer then turns null,
    // so a later application gets a new one instead of a dangling pointer.
    static QPointer<CursorRest> rest;
    if (!rest)
        rest = new CursorRest;
    return *rest;
}

CursorRest::CursorRest() : QObject(QCoreApplication::instance())
{
    // A filter on the application sees the events of all its widgets, so input anywhere in the
    // program counts, not just in a spin field.
    QCoreApplication::instance()->installEventFilter(this);
    setTimer(std::make_unique<platform::PreciseOneShotTimer>());
    // No cursor blinks in a program that is not active, so the wait for rest counts only while it is:
    // otherwise its end would wake a program just hidden in the tray.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            m_timer->stop();
        else if (!m_resting)
            m_timer->start(restAfter);
    });
}

CursorRest::~CursorRest()
{
    // Gone with the application, the flash time goes with it too.
    if (m_resting && QCoreApplication::instance())
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

void CursorRest::setTimer(std::unique_ptr<platform::OneShotTimer> timer)
{
    // Restores the flash time before the timer is replaced, so the new timer begins a full wait
    // with the cursor awake.
    wake();
    m_timer = std::move(timer);
    m_timer->setHandler([this] { rest(); });
    m_timer->start(restAfter);
}

bool CursorRest::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        wake();
        m_timer->start(restAfter);
        break;
    case QEvent::FocusIn:
        // Also one that the program or the window manager gives, with no input to see. While the program
        // is not active no cursor blinks, and the wait starts once it is.
        wake();
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            m_timer->start(restAfter);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorRest::rest()
{
    // A second rest would read back the 0 set below and lose the real flash time.
    if (m_resting)
        return;
    m_flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    m_resting = true;
    // No flash time: every focused line edit stops its blink timer and shows its cursor, whichever phase it
    // was in.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CursorRest::wake()
{
    // m_flashTime is valid only while resting, so without this check an unset or outdated value
    // could be written to the style hints.
    if (!m_resting)
        return;
    m_resting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent), m_edit(new Text(this)), m_arrows(new Arrows(this)),
      m_decimalSeparator(QLocale::system().decimalPoint())
{
    CursorRest::instance();
    setBeeper({});
    m_edit->setTextMargins(0, 0, arrowWidth, 0);
    m_edit->setText(QStringLiteral("0"));
    // Clicks reach the text part directly; the field itself is only a stop in the tab chain.
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(m_edit);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(m_edit, &QLineEdit::textChanged, this, &TSpinEdit::textChanged);
}

TSpinEdit::~TSpinEdit() = default;

void TSpinEdit::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, so (5, 2) becomes 5 to 5; std::clamp needs
    // ordered bounds. The text is not touched: a number now out of range stays until the next
    // step, setValue() or loss of focus.
    m_maximum = std::max(minimum, maximum);
}

std::optional<int> TSpinEdit::number() const
{
    const auto number = parseWholeNumber(m_edit->text());
    // Checked before the cast: "3000000000" parses but does not fit an int, so it counts as no
    // number.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

int TSpinEdit::value() const
{
    // Unreadable or empty text counts as the minimum. A readable number is returned as typed, even
    // out of range: with 0 to 23, "99" gives 99 until the focus leaves.
    return number().value_or(m_minimum);
}

void TSpinEdit::setValue(int value)
{
    m_edit->setText(QString::number(std::clamp(value, m_minimum, m_maximum)));
}

QString TSpinEdit::text() const
{
    return m_edit->text();
}

void TSpinEdit::setText(const QString& text)
{
    // Goes in as given, past both the typing filter and the range.
    m_edit->setText(text);
}

void TSpinEdit::selectAll()
{
    m_edit->selectAll();
}

QString TSpinEdit::selectedText() const
{
    return m_edit->selectedText();
}

void TSpinEdit::setTextColour(const QColor& colour)
{
    QPalette pal = m_edit->palette();
    // The Disabled group is left out, so a disabled field keeps its palette's own colour.
    pal.setColor(QPalette::Active, QPalette::Text, colour);
    pal.setColor(QPalette::Inactive, QPalette::Text, colour);
    m_edit->setPalette(pal);
}

QColor TSpinEdit::textColour() const
{
    return m_edit->palette().color(QPalette::Active, QPalette::Text);
}

void TSpinEdit::setBaseColour(const QColor& colour)
{
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Active, QPalette::Base, colour);
    pal.setColor(QPalette::Inactive, QPalette::Base, colour);
    m_edit->setPalette(pal);
}

void TSpinEdit::setBeeper(std::function<void()> beep)
{
    if (beep)
        m_beep = std::move(beep);
    else
        m_beep = [] { QApplication::beep(); };
}

void TSpinEdit::refuse() const
{
    m_beep();
}

void TSpinEdit::setRepeatTimer(std::unique_ptr<platform::OneShotTimer> timer)
{
    m_arrows->setRepeatTimer(std::move(timer));
}

QRect TSpinEdit::upArrowRect() const
{
    // partRect() is relative to the arrows; this moves it into the field's coordinates.
    return m_arrows->partRect(Arrows::Part::Up).translated(m_arrows->mapTo(this, QPoint(0, 0)));
}

QRect TSpinEdit::downArrowRect() const
{
    return m_arrows->partRect(Arrows::Part::Down).translated(m_arrows->mapTo(this, QPoint(0, 0)));
}

void TSpinEdit::stepBy(int steps)
{
    // Added in long long, since the largest int plus 1 would overflow. Steps stop at the ends and
    // do not wrap: with 0 to 59, Up on 59 stays at 59, and Up on an empty field gives 1, counted
    // from the minimum.
    const long long next = static_cast<long long>(value()) + steps;
    setValue(static_cast<int>(std::clamp<long long>(next, m_minimum, m_maximum)));
    m_edit->selectAll();
}

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_edit->setGeometry(rect());
    const int frame = m_edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_edit);
    // The text part fills the whole field, and the arrows sit just inside its frame on the top,
    // right and bottom, whatever frame width the style uses.
    m_arrows->setGeometry(width() - frame - arrowWidth, frame, arrowWidth, height() - 2 * frame);
}

bool TSpinEdit::acceptsTyped(const QString& typed) const
{
    // The separator may be typed although parseWholeNumber() does not read it: "1.5" counts as no
    // number.
    if (!m_decimalSeparator.isEmpty() && typed == m_decimalSeparator)
        return true;
    return std::all_of(typed.begin(), typed.end(), [](QChar c) {
        const char16_t u = c.unicode();
        // Control characters pass because a key's text may hold them. Signs are accepted at any
        // position, so "1-2" can be typed and is left to the parser.
        return u < 0x20 || u == 0x7f || (u >= u'0' && u <= u'9') || u == u'+' || u == u'-';
    });
}

void TSpinEdit::correctIntoRange()
{
    // Parses afresh rather than through number(), so that a value too large for int is still
    // clamped: with 0 to 23, "3000000000" becomes 23. Text that is not a number stays as it is,
    // and an in-range "07" keeps its zero.
    const auto number = parseWholeNumber(m_edit->text());
    if (number && (*number < m_minimum || *number > m_maximum))
        setValue(static_cast<int>(std::clamp<long long>(*number, m_minimum, m_maximum)));
}

} // namespace controls
