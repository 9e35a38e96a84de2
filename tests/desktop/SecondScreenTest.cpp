// The window manager's hints on the second screen of a display (DISPLAY=:N.1): a private X server with two
// screens, the program's window on screen 1, and a stand-in for the window manager listening on each root.
#include "FakeTimer.h"
#include "PrivateXServer.h"
#include "desktop/Notifier.h"
#include "desktop/WindowAttention.h"
#include "desktop/WindowHints.h"

#include <QApplication>
#include <QSet>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

xcb_window_t rootOfScreen(xcb_connection_t* connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number; ++i)
        xcb_screen_next(&it);
    return it.data->root;
}

// A round trip: the server has handled every request sent before it.
void sync(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Keeps the keys of the notices up.
class KeptNotifier : public desktop::Notifier
{
public:
    void notify(int key, const QString&, const QString&) override { up.insert(key); }
    void withdraw(int key) override { up.remove(key); }

    QSet<int> up;
};

} // namespace

class SecondScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_x = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(m_x));
        m_window.resize(100, 80);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        m_id = static_cast<xcb_window_t>(m_window.windowHandle()->winId());
    }

    void cleanupTestCase() { xcb_disconnect(m_x); }

    // The record of the active window on the window's own screen decides, not the first screen's.
    void activeWindowIsReadOnTheWindowsScreen()
    {
        m_window.activateWindow();
        QTRY_VERIFY(m_window.isActiveWindow());
        const xcb_window_t other = rootOfScreen(m_x, 1) + 1; // any other window's number
        setActive(0, m_id);
        setActive(1, other);
        QVERIFY(!desktop::inFront(m_window));
        setActive(0, other);
        setActive(1, m_id);
        QVERIFY(desktop::inFront(m_window));
    }

    // The window manager brings the window forward while Qt counts it as active all along: the change in
    // the window manager's record takes the notice down, and nothing wakes the program while it waits.
    void windowManagerBringingTheWindowForwardTakesTheNoticeDown_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("from behind another window") << false;
        QTest::newRow("out of the minimised state") << true;
    }

    void windowManagerBringingTheWindowForwardTakesTheNoticeDown()
    {
        QFETCH(bool, minimised);
        m_window.activateWindow();
        QTRY_VERIFY(m_window.isActiveWindow());
        const xcb_window_t other = rootOfScreen(m_x, 1) + 1;
        setActive(1, minimised ? m_id : other);
        if (minimised)
            setWmState(3); // IconicState
        QTRY_VERIFY(!desktop::inFront(m_window));

        KeptNotifier notifier;
        FakeTimer check;
        desktop::WindowAttention attention(m_window, notifier, check);
        attention.call(0, QStringLiteral("first"), QStringLiteral("07:00:00"));
        check.fire();
        QCOMPARE(notifier.up, QSet<int>{0});
        QVERIFY(!check.isActive());

        if (minimised)
            setWmState(1); // NormalState
        else
            setActive(1, m_id);
        QTRY_VERIFY(notifier.up.isEmpty());
        setWmState(1);
    }

    // A request to the window manager goes to the root it manages: the window's own. One listener on each
    // root stands for a window manager there.
    void requestsGoToTheWindowsRoot()
    {
        xcb_connection_t* listeners[2];
        for (int screen = 0; screen < 2; ++screen) {
            listeners[screen] = xcb_connect(nullptr, nullptr);
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(listeners[screen], rootOfScreen(listeners[screen], screen),
                                         XCB_CW_EVENT_MASK, &mask);
            sync(listeners[screen]);
        }
        const xcb_atom_t state = atom(m_x, "_NET_WM_STATE");
        bool got[2] = {false, false}; // kept: QTRY_VERIFY evaluates once more after success
        const auto received = [&](int screen) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(listeners[screen])) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                got[screen] = got[screen] || ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                              message->type == state && message->window == m_id);
                std::free(event);
            }
            return got[screen];
        };

        desktop::setStaysOnTop(&m_window, true);
        QTRY_VERIFY(received(1));
        sync(listeners[0]);
        QVERIFY(!received(0));
        for (xcb_connection_t* listener : listeners)
            xcb_disconnect(listener);
    }

private:
    void setActive(int screen, xcb_window_t id)
    {
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, rootOfScreen(m_x, screen),
                            atom(m_x, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &id);
        sync(m_x);
    }

    // WM_STATE as the window manager writes it: the state, and no icon window.
    void setWmState(std::uint32_t state)
    {
        const xcb_atom_t wmState = atom(m_x, "WM_STATE");
        const std::uint32_t value[] = {state, XCB_WINDOW_NONE};
        xcb_change_property(m_x, XCB_PROP_MODE_REPLACE, m_id, wmState, wmState, 32, 2, value);
        sync(m_x);
    }

    xcb_connection_t* m_x = nullptr;
    QWidget m_window;
    xcb_window_t m_id = 0;
};

int main(int argc, char* argv[])
{
    return runOnPrivateXServer<SecondScreenTest>({QStringLiteral("320x240x24"), QStringLiteral("320x240x24")},
                                                 1, argc, argv);
}

#include "SecondScreenTest.moc"
