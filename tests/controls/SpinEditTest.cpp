/*
 * Sends keys, mouse events, input method commits and focus changes to a spin field in a real
 * window, then checks the text left, the number read from it, the beeps and the painted pixels.
 * Setup runs afresh for each data row and leaves the focus in a neighbouring line edit, so a test
 * that types focuses the field first. The delays for held arrows and for the resting cursor come
 * from fake timers: the field or the cursor rest owns the timer, and the test keeps a raw pointer
 * to fire it by hand. The cursor rest is one instance for the whole process, so tests that give it
 * a timer hand it a fresh one at the end.
 */
#include "controls/SpinEdit.h"

#include "FakeTimer.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <algorithm>

using namespace std::chrono_literals;
using controls::TSpinEdit;

// One key as the platform delivers it: the text is what the keyboard layout and the modifiers made.
struct Key
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Set apart from the key because the two need not agree: in the rows below Ctrl+A carries
    // "\x01", AltGr+A a plain "a", and a dead key nothing at all.
    QString text;
};
using Keys = QList<Key>;
// Test data columns pass their cells by meta type, so the list has to be known to Qt before
// addColumn<Keys> and QFETCH use it.
Q_DECLARE_METATYPE(Keys)

// A window with a spin field for minutes and one other focusable control to leave it for.
class SpinEditTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not just around each slot, so text,
    // focus and beeps cannot leak between rows. The clipboard and the cursor rest outlive them and
    // are set by the tests that need them.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // per row. The pairing is by name alone, so the two must be renamed together.
    void typing_data();
    void typing();
    void modifiedKeys_data();
    void modifiedKeys();
    void standardEditingKeysEditAsInATextBox_data();
    void standardEditingKeysEditAsInATextBox();
    void inputMethodCommitsAreFiltered_data();
    void inputMethodCommitsAreFiltered();
    void refusedKeysBeepWithoutAnInjectedSound();
    void pasteIsNotFiltered();
    void leavingCorrectsNumbersOutOfRange_data();
    void leavingCorrectsNumbersOutOfRange();
    void valueIsReadUnclamped_data();
    void valueIsReadUnclamped();
    void steppingStaysInRange_data();
    void steppingStaysInRange();
    void releaseAwayFromTheArrowDoesNotStep();
    void holdingAnArrowRepeats();
    void aHoldEndsWhenABoxTakesTheRelease();
    void onlyTheLeftButtonWorksTheArrows();
    void enteringSelectsAll_data();
    void enteringSelectsAll();
    void disabledTextIsGrey();
    void cursorRestsWithoutInput();
    void cursorRestWaitsOnlyWhileActive();
    void restingCursorStaysShown();
    void cursorWithoutBlinkIsLeftAlone();

private:
    // Keys are sent straight to this inner widget because sendEvent does not follow a focus proxy:
    // sent to m_spin, they would not reach the text by themselves.
    QWidget* text() const { return m_spin->focusProxy(); }
    // Found by position, as the child under the middle of the up arrow. The tests send clicks for
    // the down arrow to the same widget, so both arrows have to lie in one child.
    QWidget* arrows() const { return m_spin->childAt(m_spin->upArrowRect().center()); }
    // The arrow rectangles are in the field's coordinates, while simulated mouse events take
    // positions relative to the widget that receives them.
    QPoint onArrows(QPoint spinPos) const { return arrows()->mapFrom(m_spin, spinPos); }
    // Losing the focus is what makes the field correct its text, so the neighbour has to take it
    // for real.
    void leave() { m_other->setFocus(Qt::TabFocusReason); }
    // The object inside a line edit that blinks its cursor, and the id of its blink timer (0: none runs).
    static QObject* lineControl(QWidget* edit)
    {
        // The class is private to Qt and has no public header to cast to, so it is recognised by
        // its class name among the direct children.
        for (QObject* child : edit->children())
            if (qstrcmp(child->metaObject()->className(), "QWidgetLineControl") == 0)
                return child;
        return nullptr;
    }
    // Finds the blink timer by its interval, since the id is not public. The cursor is lit for one
    // half of the flash time and dark for the other, so a flash time of 1000 ms means a timer of
    // 500 ms.
    static int blinkTimer(QObject* control)
    {
        const int half = QGuiApplication::styleHints()->cursorFlashTime() / 2;
        // The warning is silenced for this one call and switched on again right after it.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(control);
        QT_WARNING_POP
        for (const auto& timer : timers)
            if (half > 0 && timer.interval == half)
                return timer.timerId;
        return 0;
    }
    // Builds the events by hand so that key, modifiers and text arrive exactly as the row gives
    // them; QTest::keyClick would work out the text itself. sendEvent returns only after delivery,
    // so events on the stack are enough.
    void press(const Key& k)
    {
        QKeyEvent down(QEvent::KeyPress, k.key, k.modifiers, k.text);
        QKeyEvent up(QEvent::KeyRelease, k.key, k.modifiers, k.text);
        QCoreApplication::sendEvent(text(), &down);
        QCoreApplication::sendEvent(text(), &up);
    }

    // Parent and owner of both fields; it has no parent itself, so cleanup deletes it.
    QWidget* m_window = nullptr;
    TSpinEdit* m_spin = nullptr;
    QLineEdit* m_other = nullptr;
    // Not owned: the field holds the timer, and this pointer is good only as long as the field
    // keeps it.
    FakeTimer* m_timer = nullptr;
    // Raised by the sound that init injects, once per refused key or commit.
    int m_beeps = 0;
};

void SpinEditTest::init()
{
    m_window = new QWidget;
    m_window->resize(120, 80);
    m_spin = new TSpinEdit(m_window);
    m_spin->setGeometry(10, 10, 50, 30);
    m_spin->setRange(0, 59);
    m_spin->setValue(0);
    // Fixed here so that rows with "1.5" give the same result whatever the locale of the machine.
    m_spin->setDecimalSeparator(QStringLiteral("."));
    m_beeps = 0;
    // The lambda keeps this, which is fine because the test object outlives the field it builds
    // for each row.
    m_spin->setBeeper([this] { ++m_beeps; });
    auto timer = std::make_unique<FakeTimer>();
    // The raw pointer has to be taken before the move, which leaves the local unique_ptr empty.
    m_timer = timer.get();
    m_spin->setRepeatTimer(std::move(timer));
    m_other = new QLineEdit(m_window);
    m_other->setGeometry(10, 45, 100, 25);
    m_window->show();
    m_window->activateWindow();
    // Focus takes effect only in an active window, so without this wait the focus checks and the
    // focus-out corrections would depend on the window system's timing.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Starting in the neighbour makes the later move into the field a real focus change, which is
    // what selects its text.
    m_other->setFocus(Qt::OtherFocusReason);
}

void SpinEditTest::cleanup()
{
    // Takes both fields and the repeat timer with it; init sets all the pointers anew before the
    // next row.
    delete m_window;
    m_window = nullptr;
}

// Each row types into an emptied field. A refused character costs one beep and the rest still go
// in: "4a2b" leaves "42" with two beeps.
void SpinEditTest::typing_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("keys"); // \r is Enter, \b is Backspace
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("beeps");

    QTest::newRow("digits") << "."
                            << "42"
                            << "42" << 0;
    // 75 is above the maximum of 59 but is accepted while typing; the range is applied on leaving
    // or stepping.
    QTest::newRow("more than the range") << "."
                                         << "75"
                                         << "75" << 0;
    // Characters are judged one at a time, not as a number, so a text that is no number can still
    // be typed without a beep.
    QTest::newRow("signs") << "."
                           << "+-1"
                           << "+-1" << 0;
    QTest::newRow("decimal point") << "."
                                   << "1.5"
                                   << "1.5" << 0;
    QTest::newRow("locale's decimal comma") << ","
                                            << "1,5"
                                            << "1,5" << 0;
    // With the comma set, the point is refused like a letter: "1" and "5" go in, the point beeps
    // once, and "15" is left.
    QTest::newRow("another locale's separator") << ","
                                                << "1.5"
                                                << "15" << 1;
    QTest::newRow("letters") << "."
                             << "4a2b"
                             << "42" << 2;
    QTest::newRow("blank") << "."
                           << "1 2"
                           << "12" << 1;
    QTest::newRow("colon") << "."
                           << "1:2"
                           << "12" << 1;
    // Enter inserts nothing, yet it counts as a refused key and beeps.
    QTest::newRow("enter") << "."
                           << "3\r"
                           << "3" << 1;
    QTest::newRow("backspace") << "."
                               << "12\b"
                               << "1" << 0;
}

void SpinEditTest::typing()
{
    QFETCH(QString, separator);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(int, beeps);

    m_spin->setDecimalSeparator(separator);
    // Clears the "0" from init, so that the expected text holds nothing but what was typed.
    m_spin->setText(QString());
    text()->setFocus(Qt::TabFocusReason);
    for (QChar c : keys) {
        // Enter and Backspace go by key code. The remaining characters go through toLatin1, which
        // gives 0 for anything outside Latin-1, so the rows must stay within it.
        if (c == u'\r')
            QTest::keyClick(text(), Qt::Key_Return);
        else if (c == u'\b')
            QTest::keyClick(text(), Qt::Key_Backspace);
        else
            QTest::keyClick(text(), c.toLatin1());
    }
    QCOMPARE(m_spin->text(), expected);
    QCOMPARE(m_beeps, beeps);
}

// The rows up to the dead key are refused: "12" stays and there is one beep. Those after it edit
// or type and must stay silent. Modifiers decide the outcome as much as the text does: "5" alone
// is accepted, "5" with Alt or Ctrl is not.
void SpinEditTest::modifiedKeys_data()
{
    QTest::addColumn<Keys>("keys");         // typed at the end of "12"
    QTest::addColumn<QString>("clipboard"); // before the keys
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("beeps");

    const Qt::KeyboardModifiers none;
    const auto ctrl = Qt::ControlModifier;
    const auto alt = Qt::AltModifier;
    const auto shift = Qt::ShiftModifier;
    const auto keypad = Qt::KeypadModifier;
    const Key selectAll{Qt::Key_A, ctrl, QStringLiteral("\x01")};
    // Drops a selection and puts the cursor at the end, so that a paste after Ctrl+A and a copy
    // appends instead of replacing.
    const Key end{Qt::Key_End, none, QString()};

    QTest::newRow("Alt+letter") << Keys{{Qt::Key_A, alt, "a"}} << ""
                                << "12" << 1;
    QTest::newRow("AltGr+letter") << Keys{{Qt::Key_A, Qt::GroupSwitchModifier, "a"}} << ""
                                  << "12" << 1;
    QTest::newRow("AltGr's own letter") << Keys{{Qt::Key_AE, none, QStringLiteral("æ")}} << ""
                                        << "12" << 1;
    QTest::newRow("Meta+letter") << Keys{{Qt::Key_A, Qt::MetaModifier, "a"}} << ""
                                 << "12" << 1;
    // Windows reports AltGr as Ctrl+Alt, so this combination can come with printable text, unlike
    // plain Ctrl+letter.
    QTest::newRow("Ctrl+Alt+letter") << Keys{{Qt::Key_A, ctrl | alt, "a"}} << ""
                                     << "12" << 1;
    QTest::newRow("Ctrl+letter, no shortcut") << Keys{{Qt::Key_B, ctrl, QStringLiteral("\x02")}} << ""
                                              << "12" << 1;
    QTest::newRow("Shift+letter") << Keys{{Qt::Key_A, shift, "A"}} << ""
                                  << "12" << 1;
    QTest::newRow("Alt+digit") << Keys{{Qt::Key_5, alt, "5"}} << ""
                               << "12" << 1;
    QTest::newRow("Ctrl+digit") << Keys{{Qt::Key_5, ctrl, "5"}} << ""
                                << "12" << 1;
    QTest::newRow("Alt+Enter") << Keys{{Qt::Key_Return, alt, "\r"}} << ""
                               << "12" << 1;
    QTest::newRow("Ctrl+Enter") << Keys{{Qt::Key_Return, ctrl, "\r"}} << ""
                                << "12" << 1;
    QTest::newRow("keypad Enter") << Keys{{Qt::Key_Enter, keypad, "\r"}} << ""
                                  << "12" << 1;
    // The dead key types nothing and stays silent; only the "e" after it beeps, so two keys give
    // one beep.
    QTest::newRow("dead key, then a letter")
        << Keys{{Qt::Key_Dead_Acute, none, QString()}, {Qt::Key_E, none, "e"}} << ""
        << "12" << 1;

    // Shift and the keypad flag do not block a character that is accepted without them.
    QTest::newRow("Shift+plus") << Keys{{Qt::Key_Plus, shift, "+"}} << ""
                                << "12+" << 0;
    QTest::newRow("keypad digit") << Keys{{Qt::Key_7, keypad, "7"}} << ""
                                  << "127" << 0;
    QTest::newRow("keypad minus") << Keys{{Qt::Key_Minus, keypad, "-"}} << ""
                                  << "12-" << 0;
    // Deletes the word before the cursor, which here is the whole "12".
    QTest::newRow("Ctrl+Backspace") << Keys{{Qt::Key_Backspace, ctrl, QString()}} << ""
                                    << "" << 0;

    QTest::newRow("Ctrl+A, a digit") << Keys{selectAll, {Qt::Key_3, none, "3"}} << ""
                                     << "3" << 0;
    QTest::newRow("Ctrl+A, Ctrl+X") << Keys{selectAll, {Qt::Key_X, ctrl, QStringLiteral("\x18")}} << ""
                                    << "" << 0;
    // Copies "12", moves to the end and pastes: "12" + "12" gives "1212". Had the selection
    // stayed, the paste would have replaced it and left "12".
    QTest::newRow("Ctrl+C, Ctrl+V") << Keys{selectAll,
                                            {Qt::Key_C, ctrl, QStringLiteral("\x03")},
                                            end,
                                            {Qt::Key_V, ctrl, QStringLiteral("\x16")}}
                                    << ""
                                    << "1212" << 0;
    QTest::newRow("Ctrl+Insert, Shift+Insert")
        << Keys{selectAll, {Qt::Key_Insert, ctrl, QString()}, end, {Qt::Key_Insert, shift, QString()}} << ""
        << "1212" << 0;
    // Letters that would beep when typed go in silently when pasted; pasteIsNotFiltered covers the
    // same rule on its own.
    QTest::newRow("Ctrl+V pastes letters") << Keys{{Qt::Key_V, ctrl, QStringLiteral("\x16")}} << "ab"
                                           << "12ab" << 0;
    // The "3" makes "123", and undoing it gives back "12".
    QTest::newRow("Ctrl+Z") << Keys{{Qt::Key_3, none, "3"}, {Qt::Key_Z, ctrl, QStringLiteral("\x1a")}} << ""
                            << "12" << 0;
    QTest::newRow("Ctrl+Z, Ctrl+Shift+Z") << Keys{{Qt::Key_3, none, "3"},
                                                  {Qt::Key_Z, ctrl, QStringLiteral("\x1a")},
                                                  {Qt::Key_Z, ctrl | shift, QStringLiteral("\x1a")}}
                                          << ""
                                          << "123" << 0;
}

void SpinEditTest::modifiedKeys()
{
    QFETCH(Keys, keys);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    QFETCH(int, beeps);

    // The clipboard belongs to the desktop and outlasts a row, so it is set for each one, even if
    // only to an empty text.
    QGuiApplication::clipboard()->setText(clipboard);
    m_spin->setText(QStringLiteral("12"));
    text()->setFocus(Qt::TabFocusReason);
    // Entering by Tab selects all, so without End the first digit would replace "12" instead of
    // following it.
    press({Qt::Key_End, {}, QString()});
    for (const Key& k : keys)
        press(k);
    QCOMPARE(m_spin->text(), expected);
    QCOMPARE(m_beeps, beeps);
}

// Each editing key of the platform's bindings, as a text box of the same text would take it: no beep, and
// the same text left. Other platforms bind other keys (Ctrl+K and Ctrl+Shift+A under X11, Ctrl+Y here).
void SpinEditTest::standardEditingKeysEditAsInATextBox_data()
{
    QTest::addColumn<QKeyCombination>("combination");
    // Gives the enumerators' names, so that a failing row shows which standard key it came from.
    const QMetaEnum names = QMetaEnum::fromType<QKeySequence::StandardKey>();
    for (const QKeySequence::StandardKey standard :
         {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
          QKeySequence::SelectAll, QKeySequence::Deselect, QKeySequence::Delete, QKeySequence::Backspace,
          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfLine,
          QKeySequence::DeleteCompleteLine, QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine,
          QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::SelectStartOfLine,
          QKeySequence::SelectEndOfLine}) {
        // The bindings come from the platform, so the number of rows differs between desktops, and
        // a key with no binding adds none.
        for (const QKeySequence& binding : QKeySequence::keyBindings(standard)) {
            // Sequences of several chords are left out, because the test sends a single
            // combination.
            if (binding.count() == 1)
                QTest::addRow("%s %s", names.valueToKey(standard), qPrintable(binding.toString()))
                    << binding[0];
        }
    }
}

void SpinEditTest::standardEditingKeysEditAsInATextBox()
{
    QFETCH(QKeyCombination, combination);
    // What the keyboard types with Ctrl held: the letter's control character.
    const Qt::Key key = combination.key();
    QString typed;
    // A counts as 1, so Z gives 26, the same "\x1a" that modifiedKeys_data writes out for Ctrl+Z.
    if (key >= Qt::Key_A && key <= Qt::Key_Z && (combination.keyboardModifiers() & Qt::ControlModifier))
        typed = QChar(char16_t(key - Qt::Key_A + 1));
    // Used for the field and for the plain text box alike, so that both get identical events.
    const auto pressIn = [&](QWidget* target) {
        QKeyEvent down(QEvent::KeyPress, key, combination.keyboardModifiers(), typed);
        QKeyEvent up(QEvent::KeyRelease, key, combination.keyboardModifiers(), typed);
        QCoreApplication::sendEvent(target, &down);
        QCoreApplication::sendEvent(target, &up);
    };
    // "1234" typed, "3" undone, the cursor between "1" and "2", "2" selected.
    const auto prepare = [&](QWidget* target) {
        QTest::keyClicks(target, QStringLiteral("1234"));
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(target, Qt::Key_Home);
        QTest::keyClick(target, Qt::Key_Right);
        // Shift extends the selection by one character, which lets Cut, Delete and Paste act on a
        // selection while text remains on both sides of it.
        QTest::keyClick(target, Qt::Key_Right, Qt::ShiftModifier);
    };
    // A row sends one key, so a Cut or Copy that changes the clipboard in the field cannot disturb
    // a Paste in the box: Paste rows find "5" both times.
    QGuiApplication::clipboard()->setText(QStringLiteral("5"));
    // Showing the box later may take the focus from the field. With the usual maximum of 59 a text
    // such as "1234" would then be corrected to "59" and the comparison would fail.
    m_spin->setRange(0, 99999);
    m_spin->setText(QString());
    text()->setFocus(Qt::TabFocusReason);
    prepare(text());
    // Checked before the key under test as well, so that a beep from the preparation is not blamed
    // on that key.
    QCOMPARE(m_beeps, 0);
    pressIn(text());
    QCOMPARE(m_beeps, 0);

    QLineEdit box;
    box.show();
    prepare(&box);
    pressIn(&box);
    // Only the texts are compared, not cursor or selection. For Copy and the movement keys this
    // shows that they inserted and deleted nothing.
    QCOMPARE(m_spin->text(), box.text());
}

// Input methods deliver finished text without key presses, so the same filter has to work on this
// second way in.
void SpinEditTest::inputMethodCommitsAreFiltered_data()
{
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("expected"); // after "12"
    QTest::addColumn<int>("beeps");

    QTest::newRow("digit") << ""
                           << "5"
                           << "125" << 0;
    QTest::newRow("decimal point") << ""
                                   << "."
                                   << "12." << 0;
    QTest::newRow("letter") << ""
                            << "a"
                            << "12" << 1;
    QTest::newRow("composed letter") << "" << QStringLiteral("é") << "12" << 1;
    // A commit is taken or refused as a whole: the "5" is not kept, "12" stays, and there is one
    // beep rather than one per character.
    QTest::newRow("digits and a letter") << ""
                                         << "5a"
                                         << "12" << 1;
    QTest::newRow("control character") << ""
                                       << "\t"
                                       << "12" << 1;
    // Unicode counts this as a digit, but the field refuses it, unlike the plain "5" of the first
    // row.
    QTest::newRow("full-width digit") << "" << QStringLiteral("５") << "12" << 1;
    // Text still being composed is not judged yet: it makes no beep and does not show up in
    // text().
    QTest::newRow("composing, nothing committed") << "ab"
                                                  << ""
                                                  << "12" << 0;
}

void SpinEditTest::inputMethodCommitsAreFiltered()
{
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(QString, expected);
    QFETCH(int, beeps);

    m_spin->setText(QStringLiteral("12"));
    text()->setFocus(Qt::TabFocusReason);
    press({Qt::Key_End, {}, QString()});
    // One event carries both parts: the text still being composed, and the finished text set on
    // the next line.
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QCoreApplication::sendEvent(text(), &event);
    QCOMPARE(m_spin->text(), expected);
    QCOMPARE(m_beeps, beeps);
}

// Every other test counts beeps through a stand-in; the field as the program builds it must survive a
// refused key too.
void SpinEditTest::refusedKeysBeepWithoutAnInjectedSound()
{
    // Lives on the stack although it has a parent. It is destroyed when the test returns and
    // removes itself from the window, before cleanup deletes the window and its remaining
    // children.
    TSpinEdit field(m_window);
    field.setText(QStringLiteral("7"));
    field.show();
    QWidget* fieldText = field.focusProxy();
    fieldText->setFocus(Qt::TabFocusReason);
    QTest::keyClick(fieldText, Qt::Key_End);
    // Three kinds of refusal follow: a plain letter, a letter with Alt, and Enter. None may change
    // the "7".
    QTest::keyClick(fieldText, 'a');
    QTest::keyClick(fieldText, 'a', Qt::AltModifier);
    QTest::keyClick(fieldText, Qt::Key_Return);
    QCOMPARE(field.text(), QStringLiteral("7"));

    m_spin->setBeeper({}); // an empty sound puts the default back
    text()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(text(), 'a');
    // The counter staying at 0 shows that the sound from init is no longer called.
    QCOMPARE(m_beeps, 0);
    // The "0" from init was selected on entering, so this also shows that a refused key does not
    // delete the selection.
    QCOMPARE(m_spin->text(), QStringLiteral("0"));
}

void SpinEditTest::pasteIsNotFiltered()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("ab c"));
    text()->setFocus(Qt::TabFocusReason); // selects all, so the paste replaces
    QTest::keySequence(text(), QKeySequence::Paste);
    QCOMPARE(m_spin->text(), QStringLiteral("ab c"));
    QCOMPARE(m_beeps, 0);

    // Leaving corrects only whole numbers, so the pasted letters stay, and value() falls back to
    // the minimum, 0.
    leave();
    QCOMPARE(m_spin->text(), QStringLiteral("ab c"));
    QCOMPARE(m_spin->value(), 0);
}

// A whole number outside the range moves to the nearer end; other texts stay exactly as they are,
// for the user to see.
void SpinEditTest::leavingCorrectsNumbersOutOfRange_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("above") << 0 << 59 << "75"
                           << "59";
    QTest::newRow("just above") << 0 << 59 << "60"
                                << "59";
    QTest::newRow("signed above") << 0 << 59 << "+75"
                                  << "59";
    QTest::newRow("below") << 0 << 59 << "-3"
                           << "0";
    QTest::newRow("hour field") << 0 << 23 << "24"
                                << "23";
    QTest::newRow("below a minimum of 1") << 1 << 24 << "0"
                                          << "1";
    // Too long for an int, yet still corrected to the maximum, although number() gives nothing for
    // a whole number beyond int, as valueIsReadUnclamped shows.
    QTest::newRow("huge") << 0 << 59 << "99999999999999999999999"
                          << "59";
    // A number in range is not rewritten, so its leading zero survives.
    QTest::newRow("in range") << 0 << 59 << "07"
                              << "07";
    QTest::newRow("letters stay") << 0 << 59 << "abc"
                                  << "abc";
    // 75.5 is above 59 but is not a whole number, so it is left alone.
    QTest::newRow("fraction stays") << 0 << 59 << "75.5"
                                    << "75.5";
    QTest::newRow("lone sign stays") << 0 << 59 << "-"
                                     << "-";
    QTest::newRow("empty stays") << 0 << 59 << ""
                                 << "";
}

void SpinEditTest::leavingCorrectsNumbersOutOfRange()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    m_spin->setRange(minimum, maximum);
    // The focus has to come first: the correction happens on losing it, and a field that never had
    // it would not be corrected.
    text()->setFocus(Qt::TabFocusReason);
    m_spin->setText(typed);
    QCOMPARE(m_spin->text(), typed); // nothing is corrected while the field has the focus
    leave();
    QCOMPARE(m_spin->text(), expected);
}

// value() returns the number as written, even outside the range, or the minimum if the text is no
// whole number. number() tells these two cases apart.
void SpinEditTest::valueIsReadUnclamped_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("wholeNumber");

    QTest::newRow("plain") << 0 << "42" << 42 << true;
    QTest::newRow("leading zero") << 0 << "07" << 7 << true;
    QTest::newRow("out of range, uncorrected") << 0 << "75" << 75 << true;
    QTest::newRow("negative") << 0 << "-5" << -5 << true;
    QTest::newRow("plus sign") << 0 << "+5" << 5 << true;
    QTest::newRow("blanks around") << 0 << " 7 " << 7 << true;
    QTest::newRow("empty") << 0 << "" << 0 << false;
    QTest::newRow("lone minus") << 0 << "-" << 0 << false;
    QTest::newRow("letters") << 0 << "abc" << 0 << false;
    QTest::newRow("fraction") << 0 << "1.5" << 0 << false;
    QTest::newRow("trailing separator") << 0 << "07." << 0 << false;
    // 99999999999 is larger than 2147483647, the largest 32-bit int, so it counts as no number.
    QTest::newRow("beyond int") << 0 << "99999999999" << 0 << false;
    // Shows that the fallback is the minimum and not simply zero.
    QTest::newRow("empty, minimum 1") << 1 << "" << 1 << false;
}

void SpinEditTest::valueIsReadUnclamped()
{
    QFETCH(int, minimum);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, wholeNumber);

    m_spin->setRange(minimum, 59);
    m_spin->setText(text);
    QCOMPARE(m_spin->value(), value);
    // A value of 0 may be typed or a fallback; the optional is empty for the fallback, so both
    // results are checked against the same row.
    QCOMPARE(m_spin->number(), wholeNumber ? std::optional(value) : std::nullopt);
}

void SpinEditTest::steppingStaysInRange_data()
{
    QTest::addColumn<bool>("byArrow");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("expected");

    // Each case runs once by key and once by arrow, because both ways must step alike.
    for (bool byArrow : {false, true}) {
        const QByteArray how = byArrow ? "arrow: " : "key: ";
        QTest::newRow(how + "up") << byArrow << "10" << true << 1 << "11";
        QTest::newRow(how + "down") << byArrow << "10" << false << 1 << "9";
        // 58 goes to 59 on the first step, and the other two leave it there instead of going round
        // to 0.
        QTest::newRow(how + "up to the top, no wrap") << byArrow << "58" << true << 3 << "59";
        QTest::newRow(how + "down to the bottom, no wrap") << byArrow << "1" << false << 3 << "0";
        QTest::newRow(how + "up from above the range") << byArrow << "75" << true << 1 << "59";
        // The step comes before the limit: 75 - 1 = 74, limited to 59. Limiting first would give
        // 58.
        QTest::newRow(how + "down from above the range") << byArrow << "75" << false << 1 << "59";
        // -5 + 1 = -4, limited to 0; limiting first would give 1.
        QTest::newRow(how + "up from below the range") << byArrow << "-5" << true << 1 << "0";
        // Letters count as the minimum, 0, so one step up gives 1.
        QTest::newRow(how + "up from letters") << byArrow << "abc" << true << 1 << "1";
    }
}

void SpinEditTest::steppingStaysInRange()
{
    QFETCH(bool, byArrow);
    QFETCH(QString, start);
    QFETCH(bool, up);
    QFETCH(int, times);
    QFETCH(QString, expected);

    m_spin->setText(start);
    text()->setFocus(Qt::TabFocusReason);
    const QPoint arrow = onArrows((up ? m_spin->upArrowRect() : m_spin->downArrowRect()).center());
    for (int i = 0; i < times; ++i) {
        // A click steps once, on the release. The repeat timer is fake and is not fired here, so
        // no extra steps can slip in.
        if (byArrow)
            QTest::mouseClick(arrows(), Qt::LeftButton, {}, arrow);
        else
            QTest::keyClick(text(), up ? Qt::Key_Up : Qt::Key_Down);
    }
    QCOMPARE(m_spin->text(), expected);
}

void SpinEditTest::releaseAwayFromTheArrowDoesNotStep()
{
    m_spin->setValue(10);
    const QPoint up = onArrows(m_spin->upArrowRect().center());
    const QPoint down = onArrows(m_spin->downArrowRect().center());
    QTest::mousePress(arrows(), Qt::LeftButton, {}, up);
    QTest::mouseMove(arrows(), down);
    QTest::mouseRelease(arrows(), Qt::LeftButton, {}, down);
    // Neither arrow steps: 11 would mean that the pressed one did, 9 that the one under the
    // release did.
    QCOMPARE(m_spin->text(), QStringLiteral("10"));
}

void SpinEditTest::holdingAnArrowRepeats()
{
    m_spin->setValue(10);
    const QPoint up = onArrows(m_spin->upArrowRect().center());
    const QPoint away = onArrows(m_spin->downArrowRect().center());

    QTest::mousePress(arrows(), Qt::LeftButton, {}, up);
    QCOMPARE(m_spin->text(), QStringLiteral("10")); // the press alone does not step
    // The first wait is longer than the later ones, so that an ordinary click ends before the
    // repeating starts.
    QCOMPARE(m_timer->delay(), std::optional(400ms));

    m_timer->fire();
    QCOMPARE(m_spin->text(), QStringLiteral("11"));
    QCOMPARE(m_timer->delay(), std::optional(100ms));
    m_timer->fire();
    QCOMPARE(m_spin->text(), QStringLiteral("12"));

    QTest::mouseMove(arrows(), away); // off the pressed arrow: no steps, but it resumes on return
    // The timer keeps running while the pointer is away, but its tick changes nothing; that is how
    // the steps can resume without a new press.
    m_timer->fire();
    QCOMPARE(m_spin->text(), QStringLiteral("12"));
    QCOMPARE(m_timer->delay(), std::optional(100ms));
    QTest::mouseMove(arrows(), up);
    m_timer->fire();
    QCOMPARE(m_spin->text(), QStringLiteral("13"));

    QTest::mouseRelease(arrows(), Qt::LeftButton, {}, up);
    QCOMPARE(m_spin->text(), QStringLiteral("14")); // once more on release
    QVERIFY(!m_timer->isActive());
}

// A box that opens while an arrow is held (an error report, a refused arming) blocks the window, so the
// arrow never hears the button go up; it must not spin on underneath the box and after it.
void SpinEditTest::aHoldEndsWhenABoxTakesTheRelease()
{
    m_spin->setValue(10);
    const QPoint up = onArrows(m_spin->upArrowRect().center());
    QTest::mousePress(arrows(), Qt::LeftButton, {}, up);
    m_timer->fire();
    QCOMPARE(m_spin->text(), QStringLiteral("11"));

    QDialog box(m_window);
    // Must be set before show, because changing the modality of a visible window has no effect
    // until it is shown again.
    box.setModal(true);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseRelease(arrows(), Qt::LeftButton, {}, up);
    // The hold may end at once or at the timer's next tick. If the timer still runs, this tick has
    // to stop it without stepping.
    if (m_timer->isActive())
        m_timer->fire();
    QCOMPARE(m_spin->text(), QStringLiteral("11"));
    QVERIFY(!m_timer->isActive());
    box.close();
    // Closing the box must not bring the hold back to life.
    if (m_timer->isActive())
        m_timer->fire();
    QCOMPARE(m_spin->text(), QStringLiteral("11"));
}

void SpinEditTest::onlyTheLeftButtonWorksTheArrows()
{
    m_spin->setValue(10);
    const QPoint up = onArrows(m_spin->upArrowRect().center());
    QTest::mouseClick(arrows(), Qt::RightButton, {}, up);
    QCOMPARE(m_spin->text(), QStringLiteral("10"));
    QVERIFY(!m_timer->isActive());
    // init left the focus in the neighbour, and a right click on an arrow must not move it.
    QVERIFY(!text()->hasFocus());
}

void SpinEditTest::enteringSelectsAll_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("selectsAll");

    QTest::newRow("tab") << "tab" << true;
    QTest::newRow("backtab") << "backtab" << true;
    QTest::newRow("pressing an arrow") << "arrow" << true;
    QTest::newRow("pressing the text") << "text" << false;
}

void SpinEditTest::enteringSelectsAll()
{
    QFETCH(QString, how);
    QFETCH(bool, selectsAll);

    m_spin->setValue(42);
    if (how == QLatin1String("tab")) {
        // The window has two stops for Tab and the chain goes round, so both Tab and Backtab lead
        // from the neighbour to the field.
        QTest::keyClick(m_other, Qt::Key_Tab);
    } else if (how == QLatin1String("backtab")) {
        QTest::keyClick(m_other, Qt::Key_Backtab, Qt::ShiftModifier);
    } else if (how == QLatin1String("arrow")) {
        // Only the press is sent: it already moves the focus and selects, while the number does
        // not change yet.
        QTest::mousePress(arrows(), Qt::LeftButton, {}, onArrows(m_spin->upArrowRect().center()));
        QCOMPARE(m_spin->text(), QStringLiteral("42"));
    } else {
        // Four pixels from the left edge and at mid-height, so the press lands in the text and
        // places the cursor, which leaves nothing selected.
        QTest::mousePress(text(), Qt::LeftButton, {}, QPoint(4, text()->height() / 2));
    }
    QVERIFY(text()->hasFocus());
    QCOMPARE(m_spin->selectedText(), selectsAll ? QStringLiteral("42") : QString());
}

// The digits as painted: in the field's colour while enabled, in a grey of the desktop's while disabled,
// whatever colour the field was given.
void SpinEditTest::disabledTextIsGrey()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_spin->setText(QStringLiteral("58"));
    m_spin->setTextColour(Qt::red);
    // The text part, left of the arrows.
    const QRect digits =
        text()->geometry() & QRect(QPoint(0, 0), QPoint(m_spin->upArrowRect().left() - 1, 29));
    // Renders the text part and sorts its pixels into red, grey and other, so the result does not
    // depend on the font's exact shapes.
    const auto ink = [&] {
        const QImage image = m_spin->grab(digits).toImage().convertToFormat(QImage::Format_RGB32);
        // Sampled near the right edge at mid-height, where the short "58" should not reach. Taking
        // it from each image allows for a different background when disabled.
        const QRgb background = image.pixel(image.width() - 2, image.height() / 2);
        struct
        {
            int red = 0, grey = 0, other = 0;
        } seen;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.rgb() == background || c.rgb() == QColor(Qt::white).rgb())
                    continue;
                // The distance between the strongest and the weakest channel: 0 for a pure grey,
                // and 10 for (120, 110, 115), which still counts as grey.
                const int spread =
                    std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
                // Solid strokes only. A softened edge such as (255, 180, 180) fails on green and
                // blue, and its spread of 75 puts it under other.
                if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
                    ++seen.red;
                else if (spread <= 24)
                    ++seen.grey;
                else
                    ++seen.other;
            }
        }
        return seen;
    };
    const auto enabled = ink();
    QVERIFY2(enabled.red >= 8, qPrintable(QString::number(enabled.red)));

    m_spin->setEnabled(false);
    const auto disabled = ink();
    QCOMPARE(disabled.red, 0);
    QVERIFY2(disabled.grey >= 8, qPrintable(QString::number(disabled.grey)));
    // Smoothed glyph edges may carry a slight tint, so up to a quarter as many other pixels as
    // grey ones are allowed.
    QVERIFY2(disabled.other <= disabled.grey / 4, qPrintable(QString::number(disabled.other)));
    QVERIFY(!arrows()->isEnabled());

    m_spin->setEnabled(true); // the field's own colour comes back
    QVERIFY(ink().red >= 8);
}

// Ten seconds without a key or a click stop the text cursor's blinking, which would wake the machine twice
// a second; the next key or click starts it again, and the ten seconds over.
void SpinEditTest::cursorRestsWithoutInput()
{
    auto timer = std::make_unique<FakeTimer>();
    FakeTimer* rest = timer.get();
    controls::CursorRest::instance().setTimer(std::move(timer));
    QStyleHints* hints = QGuiApplication::styleHints();
    // Read after setTimer, which ends a rest in progress, so this is the desktop's own time and
    // not the 0 of a resting cursor.
    const int flashTime = hints->cursorFlashTime();
    QVERIFY(flashTime > 0);
    // The type is spelled out because 10s is in seconds, and std::optional(10s) would be an
    // optional of another type than the milliseconds used here.
    QCOMPARE(rest->delay(), std::optional<std::chrono::milliseconds>(10s));
    m_spin->setFocus(Qt::TabFocusReason);

    rest->fire();
    // Rest works through the flash time of the whole application, so it reaches the cursor of
    // whichever field has the focus.
    QCOMPARE(hints->cursorFlashTime(), 0);
    QTest::keyClick(m_spin->focusProxy(), Qt::Key_5);
    QCOMPARE(hints->cursorFlashTime(), flashTime);
    QCOMPARE(rest->delay(), std::optional<std::chrono::milliseconds>(10s));

    rest->fire();
    QCOMPARE(hints->cursorFlashTime(), 0);
    QTest::mouseClick(m_other, Qt::LeftButton);
    QCOMPARE(hints->cursorFlashTime(), flashTime);
    QVERIFY(rest->isActive());

    // Other events, such as the pointer passing, leave it resting.
    rest->fire();
    QTest::mouseMove(m_spin->focusProxy());
    QCOMPARE(hints->cursorFlashTime(), 0);
    // Replacing the timer also ends the rest, so the next test starts with a blinking cursor. rest
    // is not used after this.
    controls::CursorRest::instance().setTimer(std::make_unique<FakeTimer>());
    QCOMPARE(hints->cursorFlashTime(), flashTime);
}

// Another program active, or the window hidden, no cursor blinks: the wait for rest stops, so that its end
// wakes nothing, and starts over once the program is active again.
void SpinEditTest::cursorRestWaitsOnlyWhileActive()
{
    auto timer = std::make_unique<FakeTimer>();
    FakeTimer* rest = timer.get();
    controls::CursorRest::instance().setTimer(std::move(timer));
    QVERIFY(rest->isActive());

    for (const Qt::ApplicationState away : {Qt::ApplicationInactive, Qt::ApplicationHidden}) {
        // The signal is emitted by hand, since a test cannot reliably make another program active.
        // The listener sees the change although the window stays where it is.
        emit qApp->applicationStateChanged(away);
        QVERIFY(!rest->isActive());
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        // The full ten seconds again, not what was left of them when the program was put aside.
        QCOMPARE(rest->delay(), std::optional<std::chrono::milliseconds>(10s));
    }

    // Resting already, it stays so until a key or a click.
    rest->fire();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // Becoming active starts the wait only for a blinking cursor; at rest there is nothing left to
    // wait for.
    QVERIFY(!rest->isActive());
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    controls::CursorRest::instance().setTimer(std::make_unique<FakeTimer>());
}

// At rest the cursor is shown, also when the rest comes in the dark half of a blink, and stays so: no blink
// timer is left running. A key, a click or the focus moving to another field, even with no input, makes
// the focused field blink again.
void SpinEditTest::restingCursorStaysShown()
{
    auto timer = std::make_unique<FakeTimer>();
    FakeTimer* rest = timer.get();
    controls::CursorRest::instance().setTimer(std::move(timer));
    QWidget* edit = text();
    QObject* control = lineControl(edit);
    QVERIFY(control);
    m_spin->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_End); // no selection to cover the cursor
    // Taken right after a key, while the cursor is lit; the later pictures are compared with this
    // one pixel by pixel.
    const QImage shown = edit->grab().toImage();
    const int blink = blinkTimer(control);
    QVERIFY(blink != 0);
    // Built with the running timer's own id, so the line control takes it for a real tick, and the
    // test need not wait for one.
    QTimerEvent half(blink); // the blink's next half: the cursor goes dark
    QCoreApplication::sendEvent(control, &half);
    // Makes sure that the cursor really went dark; otherwise the comparison after the rest would
    // prove nothing.
    QVERIFY(edit->grab().toImage() != shown);

    rest->fire();
    QCOMPARE(blinkTimer(control), 0);
    QVERIFY(controls::CursorRest::instance().resting());
    QCOMPARE(edit->grab().toImage(), shown);

    // The cursor is at the end already, so this key changes neither text nor position and the
    // picture has to match exactly.
    QTest::keyClick(edit, Qt::Key_End);
    QVERIFY(blinkTimer(control) != 0);
    QCOMPARE(edit->grab().toImage(), shown);

    rest->fire();
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    QVERIFY(blinkTimer(control) != 0);

    rest->fire();
    // Moved by the program with no key or click, so the focus change alone has to end the rest.
    m_other->setFocus(Qt::OtherFocusReason);
    QVERIFY(blinkTimer(lineControl(m_other)) != 0);
    QVERIFY(!controls::CursorRest::instance().resting());
    QCOMPARE(rest->delay(), std::optional<std::chrono::milliseconds>(10s));
    controls::CursorRest::instance().setTimer(std::make_unique<FakeTimer>());
}

// A desktop that blinks no cursor keeps its setting through the ten seconds and after them.
void SpinEditTest::cursorWithoutBlinkIsLeftAlone()
{
    auto timer = std::make_unique<FakeTimer>();
    FakeTimer* rest = timer.get();
    controls::CursorRest::instance().setTimer(std::move(timer));
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    // Created after the flash time was set to 0, so that the test's own change is not counted.
    QSignalSpy changes(hints, &QStyleHints::cursorFlashTimeChanged);
    m_spin->setFocus(Qt::TabFocusReason);

    rest->fire();
    QTest::keyClick(text(), Qt::Key_End);
    // Catches a change that is undone again, which the final value alone would not show.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(hints->cursorFlashTime(), 0);
    // The style hints are shared by the whole application, so the saved time is put back for the
    // tests that expect a blinking cursor.
    hints->setCursorFlashTime(flashTime);
    controls::CursorRest::instance().setTimer(std::make_unique<FakeTimer>());
}

// Supplies main with the application object and runs the slots. The class is declared in a source
// file, so its generated moc code has to be included after it.
QTEST_MAIN(SpinEditTest)
#include "SpinEditTest.moc"
