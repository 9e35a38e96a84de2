/*
 * Finds the X connection Qt uses and turns atom names into the numbers the server knows them by.
 * x11Atoms() fetches a whole set on that connection and keeps it in a static cache, which is
 * refilled only when x11Connection() returns a different pointer. internAtom() serves single names
 * and keeps nothing.
 */
#include "X11.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace desktop {

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE here means that
    // no reply came.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

int X11Atoms::screenOf(xcb_window_t root) const
{
    for (int i = 0; i < ewmh.nb_screens; ++i) {
        if (ewmh.screens[i]->root == root)
            return i;
    }
    // A root that matches no screen gives 0, the same answer as the first screen.
    return 0;
}

namespace {

struct Cache
{
    xcb_connection_t* connection = nullptr;
    std::unique_ptr<X11Atoms> atoms;

    Cache() = default;
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    // X11Atoms has no destructor of its own, so the memory the EWMH part holds must be wiped
    // before the struct goes.
    ~Cache() { drop(); }
    void drop()
    {
        if (atoms)
            xcb_ewmh_connection_wipe(&atoms->ewmh);
        atoms.reset();
    }
};

} // namespace

X11Atoms* x11Atoms()
{
    static Cache cache;
    xcb_connection_t* connection = x11Connection();
    // The connection is noted before the server answers, so a failed attempt is not repeated: null
    // is returned until the connection changes. A change also frees the old set, and pointers
    // handed out earlier end with it.
    if (connection != cache.connection) {
        cache.drop();
        cache.connection = connection;
        if (!connection)
            return nullptr;
        // All asked at once: one wait for the lot.
        auto atoms = std::make_unique<X11Atoms>();
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &atoms->ewmh);
        const auto ask = [connection](const char* name) {
            return xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
        };
        const xcb_intern_atom_cookie_t others[] = {ask("WM_STATE"), ask("_NET_WM_STATE_STAYS_ON_TOP"),
                                                   ask("_WIN_LAYER"), ask("_ZARN_ALARM_TIME_STAMP")};
        // Same order as the requests above: reply i fills field i.
        xcb_atom_t* fields[] = {&atoms->wmState, &atoms->kdeStaysOnTop, &atoms->winLayer, &atoms->timeStamp};
        // The EWMH part lets go of what it holds itself when the server does not answer.
        const bool ewmh = cookies && xcb_ewmh_init_atoms_replies(&atoms->ewmh, cookies, nullptr) != 0;
        bool answered = true;
        // Runs on after a failure, so that each reply is collected and freed.
        for (std::size_t i = 0; i < std::size(others); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, others[i], nullptr);
            answered = answered && reply;
            *fields[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(reply);
        }
        if (ewmh && answered)
            cache.atoms = std::move(atoms);
        else if (ewmh)
            xcb_ewmh_connection_wipe(&atoms->ewmh);
    }
    return cache.atoms.get();
}

} // namespace desktop
