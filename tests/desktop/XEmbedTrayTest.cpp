// The icon in an XEmbed tray, on an X server of the test's own (Xvfb), with a tray the test plays: it owns
// the screen's tray selection, hears the requests to take an icon in, and takes them in or not.
#include "desktop/XEmbedTray.h"

#include "FakeTimer.h"
#include "PrivateXServer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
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

// A round trip: the server has handled every request sent before it.
void sync(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// A tray: a window that owns the tray selection of screen 0, announced as a new tray announces itself. On a
// connection of its own it ends as a process does, the server putting the icons back on the root; on a
// shared one it does that itself (a new connection could be given the numbers of one that ended, and so
// the window of a tray that ended in an earlier test).
class FakeTray
{
public:
    explicit FakeTray(xcb_connection_t* shared = nullptr)
        : m_own(!shared), m_x(shared ? shared : xcb_connect(nullptr, nullptr)),
          m_root(xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root),
          m_opcode(atom(m_x, "_NET_SYSTEM_TRAY_OPCODE")), m_window(xcb_generate_id(m_x))
    {
        xcb_create_window(m_x, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 200, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(m_x, m_window);
        const xcb_atom_t selection = atom(m_x, "_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(m_x, m_window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = m_root;
        manager.type = atom(m_x, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = m_window;
        xcb_send_event(m_x, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        sync(m_x);
    }

    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;
    ~FakeTray()
    {
        if (m_own) {
            xcb_disconnect(m_x);
            return;
        }
        for (xcb_window_t icon : m_taken)
            xcb_reparent_window(m_x, icon, m_root, 0, 0);
        xcb_destroy_window(m_x, m_window);
        sync(m_x);
        requests(); // what it was sent is not left for the next tray on the connection
    }

    // The icon windows it was asked to take in so far.
    const std::vector<xcb_window_t>& requests()
    {
        sync(m_x);
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_x)) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_opcode &&
                message->data.data32[1] == 0)
                m_requests.push_back(message->data.data32[2]);
            std::free(event);
        }
        return m_requests;
    }

    void takeIn(xcb_window_t icon)
    {
        m_taken.push_back(icon);
        xcb_change_save_set(m_x, XCB_SET_MODE_INSERT, icon);
        xcb_reparent_window(m_x, icon, m_window, 0, 0);
        xcb_map_window(m_x, icon);
        sync(m_x);
    }

    xcb_window_t window() const { return m_window; }

private:
    bool m_own;
    xcb_connection_t* m_x;
    xcb_window_t m_root;
    xcb_atom_t m_opcode;
    xcb_window_t m_window = 0;
    std::vector<xcb_window_t> m_requests;
    std::vector<xcb_window_t> m_taken;
};

} // namespace

class XEmbedTrayTest : public QObject
{
    Q_OBJECT

public:
private slots:
    void initTestCase()
    {
        m_x = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(m_x));
    }
    void cleanupTestCase() { xcb_disconnect(m_x); }
    void init();
    void cleanup();

    void noTrayNoIcon();
    void aTrayThatTakesTheIconIsThere();
    void aTrayThatLetsTheIconWaitCountsAsGoneUntilItTakesIt();
    void hidingTakesTheIconOut();
    void aTrayThatEndsIsGoneAndANewOneGetsTheIcon();

private:
    void announced();
    xcb_window_t parentOf(xcb_window_t window);
    bool exists(xcb_window_t window);

    xcb_connection_t* m_x = nullptr;
    std::unique_ptr<desktop::XEmbedHost> m_host;
    FakeTimer* m_timer = nullptr;
    std::unique_ptr<QSignalSpy> m_changes;
};

void XEmbedTrayTest::init()
{
    auto timer = std::make_unique<FakeTimer>();
    m_timer = timer.get();
    m_host = std::make_unique<desktop::XEmbedHost>(QIcon(), QStringLiteral("hint"), std::move(timer));
    m_changes = std::make_unique<QSignalSpy>(m_host.get(), &desktop::TrayHost::changed);
}

void XEmbedTrayTest::cleanup()
{
    m_changes.reset();
    m_host.reset();
}

// A new tray's announcement is news to the host.
void XEmbedTrayTest::announced()
{
    QTRY_COMPARE(m_changes->size(), 1);
    m_changes->clear();
}

xcb_window_t XEmbedTrayTest::parentOf(xcb_window_t window)
{
    xcb_generic_error_t* error = nullptr;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_x, xcb_query_tree(m_x, window), &error);
    std::free(error);
    const xcb_window_t parent = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
    std::free(tree);
    return parent;
}

bool XEmbedTrayTest::exists(xcb_window_t window)
{
    return parentOf(window) != XCB_WINDOW_NONE;
}

void XEmbedTrayTest::noTrayNoIcon()
{
    QVERIFY(!m_host->present());
}

// Taken in, the icon's window lives in the tray's, and the tray counts as there.
void XEmbedTrayTest::aTrayThatTakesTheIconIsThere()
{
    FakeTray tray(m_x);
    QVERIFY(m_host->present());
    announced();
    m_host->show();
    QTRY_COMPARE(tray.requests().size(), size_t(1));
    QVERIFY(m_timer->isActive());
    tray.takeIn(tray.requests().front());
    QTRY_VERIFY(!m_timer->isActive());
    QCOMPARE(parentOf(tray.requests().front()), tray.window());
    QVERIFY(m_host->present());
    m_host->show(); // harmless when the icon is there
    QCOMPARE(tray.requests().size(), size_t(1));
}

// A tray owns the selection but does not take the icon in (it hangs, or refuses): it counts as gone, so that
// the icon can go elsewhere or the window come back, until it takes the icon in after all.
void XEmbedTrayTest::aTrayThatLetsTheIconWaitCountsAsGoneUntilItTakesIt()
{
    FakeTray tray(m_x);
    QVERIFY(m_host->present());
    announced();
    m_host->show();
    QTRY_COMPARE(tray.requests().size(), size_t(1));
    QCOMPARE(m_timer->delay(), desktop::XEmbedHost::dockTimeout);
    m_timer->fire();
    QCOMPARE(m_changes->size(), 1);
    QVERIFY(!m_host->present());
    m_host->show(); // asked once: the request stays with the tray
    QCOMPARE(tray.requests().size(), size_t(1));

    tray.takeIn(tray.requests().front());
    QTRY_COMPARE(m_changes->size(), 2);
    QVERIFY(m_host->present());
    QCOMPARE(parentOf(tray.requests().front()), tray.window());
}

void XEmbedTrayTest::hidingTakesTheIconOut()
{
    FakeTray tray(m_x);
    QVERIFY(m_host->present());
    announced();
    m_host->show();
    QTRY_COMPARE(tray.requests().size(), size_t(1));
    const xcb_window_t icon = tray.requests().front();
    tray.takeIn(icon);
    QTRY_VERIFY(!m_timer->isActive());
    m_host->hide();
    QTRY_VERIFY(!exists(icon));
    QVERIFY(m_host->present()); // the tray is still there for the next time
}

// The tray ends: the icon's window, put back on the root, is not left standing there; a new tray is
// asked to take the icon in.
void XEmbedTrayTest::aTrayThatEndsIsGoneAndANewOneGetsTheIcon()
{
    xcb_window_t icon = XCB_WINDOW_NONE;
    {
        FakeTray tray; // ends as a process does
        QVERIFY(m_host->present());
        announced();
        m_host->show();
        QTRY_COMPARE(tray.requests().size(), size_t(1));
        icon = tray.requests().front();
        tray.takeIn(icon);
        QTRY_VERIFY(!m_timer->isActive());
    }
    QTRY_VERIFY(!exists(icon));
    QVERIFY(!m_changes->isEmpty());
    QVERIFY(!m_host->present());

    m_changes->clear();
    FakeTray next(m_x);
    QTRY_VERIFY(!m_changes->isEmpty());
    QVERIFY(m_host->present());
    m_host->show();
    QTRY_COMPARE(next.requests().size(), size_t(1));
    next.takeIn(next.requests().front());
    QTRY_COMPARE(parentOf(next.requests().front()), next.window());
}

int main(int argc, char* argv[])
{
    return runOnPrivateXServer<XEmbedTrayTest>({QStringLiteral("320x240x24")}, 0, argc, argv);
}

#include "XEmbedTrayTest.moc"
