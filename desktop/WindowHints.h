#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QEvent;
class QWidget;

namespace desktop {

// Keeps a window out of the taskbar. Call it before each show: window managers drop the hint when a
// window is hidden. Does nothing where the display is not X11.
void skipTaskbar(QWidget* window);

// Makes a hidden window map as a normal window at its next show. Once minimised, a window keeps asking to be
// mapped minimised even after the window manager restored it (Qt leaves the iconic initial state in its
// hints), so a window brought back from the tray would come back as a taskbar entry. Does nothing where the
// display is not X11.
void mapNormal(QWidget* window);

// Gives a window the dialog type without making it anybody's transient. Call it before the first show.
void markDialog(QWidget* window);

// Asks the window manager to keep a window above ordinary windows, or to give it an ordinary place; a
// shown window is asked only when that changes. staysOnTop tells what was asked last (at first, what the
// window's flags ask).
void setStaysOnTop(QWidget* window, bool onTop);
bool staysOnTop(const QWidget* window);

// Puts a window directly below the active window, where that is another one.
void placeBelowActive(QWidget* window);

// Tells whether one of the program's modal boxes is open, as they open and close.
class ModalBoxWatch : public QObject
{
    Q_OBJECT
public:
    explicit ModalBoxWatch(QObject* parent = nullptr);

    bool open() const { return m_open; }

signals:
    void changed(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_open = false;
};

// Gives a window the focus at a word of the user's that reached the program other than as X input, such
// as a chosen notification. The window manager weighs a request by the time it carries, and the program's
// own last X event may be older than what the user has since typed elsewhere; so the request carries the
// server's time of now. Call it after the window was shown and asked to come forward. Does nothing where
// the display is not X11.
void activateAtUsersWord(QWidget* window);

// Whether the window is shown, not minimised, and has the focus, by the window manager's record where the
// display is X11.
bool inFront(const QWidget& window);

// Tells, while it follows, when whether a window is in front may have changed: at Qt's word (an activation,
// a change of state, a show) and, where the display is X11, at a change in the window manager's record (the
// window's WM_STATE, the active window of a root), which Qt need not report: a window Qt counts as active
// all along may be brought forward from behind or out of the minimised state.
class FrontWatch : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrontWatch)
public:
    explicit FrontWatch(QWidget& window, QObject* parent = nullptr);
    ~FrontWatch() override;

    void follow(bool on);

signals:
    void mayHaveChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    QPointer<QWidget> m_window;
    bool m_following = false;
    bool m_rootsWatched = false;
};

} // namespace desktop
