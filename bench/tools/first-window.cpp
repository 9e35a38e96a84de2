// Starts a program and tells how long it took until its first top-level window showed its first frame.
//   first-window [--timeout SECONDS] [--drawn X,Y,W,H,RRGGBB[,INK]] -- PROGRAM [ARGS...]
// Prints "<pid> <ms>" (or "<pid> none" / "<pid> exited") once, then stays as the program's parent until
// it ends, passing SIGTERM and SIGINT on to it. The clock starts just before the fork that leads to exec.
// Without --drawn it stops when the X server's map event that made the window viewable is read. With it,
// the window's rectangle X,Y,W,H is then read back from the server every millisecond until at least half
// of it is the colour RRGGBB and at least INK (default 15) of its pixels stand out from that colour (text
// or pictures drawn on it): the frame in which, say, a clock's digits stand on its face. A window is mapped
// before the program has painted it, so only the second figure tells when the user sees something.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

pid_t g_child = -1;

void forward(int signal)
{
    if (g_child > 0)
        ::kill(g_child, signal);
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

long windowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmPid)
{
    const Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    if (!r || xcb_get_property_value_length(r.get()) < 4)
        return -1;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
}

bool viewable(xcb_connection_t* c, xcb_window_t w)
{
    const Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
    return r && !r->override_redirect && r->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT &&
           r->map_state == XCB_MAP_STATE_VIEWABLE;
}

struct Drawn
{
    bool wanted = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t colour = 0;
    int ink = 15;
};

bool parseDrawn(const char* text, Drawn& drawn)
{
    unsigned colour = 0;
    const int fields = std::sscanf(text, "%d,%d,%d,%d,%6x,%d", &drawn.x, &drawn.y, &drawn.width,
                                   &drawn.height, &colour, &drawn.ink);
    if (fields < 5 || drawn.width <= 0 || drawn.height <= 0 || drawn.ink < 0)
        return false;
    drawn.wanted = true;
    drawn.colour = colour;
    return true;
}

int distance(int a, int b)
{
    return a > b ? a - b : b - a;
}

// Whether the rectangle holds the background colour over half its area and ink on it.
bool showsFrame(xcb_connection_t* c, xcb_window_t w, const Drawn& drawn)
{
    const Reply<xcb_get_image_reply_t> r(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<std::int16_t>(drawn.x),
                                          static_cast<std::int16_t>(drawn.y),
                                          static_cast<std::uint16_t>(drawn.width),
                                          static_cast<std::uint16_t>(drawn.height), ~0u),
                            nullptr),
        &std::free);
    if (!r || r->depth < 24)
        return false;
    const int length = xcb_get_image_data_length(r.get());
    const std::uint8_t* data = xcb_get_image_data(r.get());
    const int pixels = length / 4;
    const int red = int(drawn.colour >> 16 & 0xff), green = int(drawn.colour >> 8 & 0xff),
              blue = int(drawn.colour & 0xff);
    int background = 0, ink = 0;
    for (int i = 0; i < pixels; ++i) {
        const std::uint8_t* p = data + std::ptrdiff_t{4} * i; // blue, green, red, unused
        const int apart = std::max({distance(p[2], red), distance(p[1], green), distance(p[0], blue)});
        if (apart <= 2)
            ++background;
        else if (apart >= 64)
            ++ink;
    }
    return pixels > 0 && 2 * background >= pixels && ink >= drawn.ink;
}

std::string milliseconds(Clock::duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double, std::milli>(d).count());
    return text;
}

// The program's first viewable top-level window, and when the event that made it so was read; none when
// the program ends first ("exited" in result), the time runs out or the server goes.
xcb_window_t waitForWindow(xcb_connection_t* c, xcb_window_t root, xcb_atom_t netWmPid, pid_t pid,
                           Clock::time_point deadline, Clock::time_point& seenAt, std::string& result)
{
    // Top-level windows made since the start; a window manager's frame is one too, so any map event
    // anywhere is a moment to look at them again.
    std::set<xcb_window_t> candidates;
    const std::uint32_t ownMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    while (Clock::now() < deadline) {
        if (::waitpid(g_child, nullptr, WNOHANG) == g_child) {
            g_child = -1;
            result = "exited";
            return XCB_WINDOW_NONE;
        }
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, 20);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const Clock::time_point seen = Clock::now();
            const std::uint8_t type = e->response_type & 0x7f;
            xcb_window_t shown = XCB_WINDOW_NONE;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* ce = reinterpret_cast<xcb_create_notify_event_t*>(e);
                if (ce->parent == root && !ce->override_redirect) {
                    candidates.insert(ce->window);
                    xcb_change_window_attributes(c, ce->window, XCB_CW_EVENT_MASK, &ownMask);
                }
            } else if (type == XCB_MAP_NOTIFY || type == XCB_PROPERTY_NOTIFY) {
                for (const xcb_window_t w : candidates) {
                    if (windowPid(c, w, netWmPid) == pid && viewable(c, w)) {
                        shown = w;
                        break;
                    }
                }
            }
            std::free(e);
            if (shown != XCB_WINDOW_NONE) {
                seenAt = seen;
                return shown;
            }
        }
        if (xcb_connection_has_error(c))
            return XCB_WINDOW_NONE;
    }
    return XCB_WINDOW_NONE;
}

// Reads the window back until it shows the frame drawn; the reply tells what the screen held when the
// server read it, so its arrival bounds the frame.
void waitForFrame(xcb_connection_t* c, xcb_window_t shown, const Drawn& drawn, Clock::time_point start,
                  Clock::time_point deadline, std::string& result)
{
    while (Clock::now() < deadline && !xcb_connection_has_error(c)) {
        if (::waitpid(g_child, nullptr, WNOHANG) == g_child) {
            g_child = -1;
            result = "exited";
            return;
        }
        if (showsFrame(c, shown, drawn)) {
            result = milliseconds(Clock::now() - start);
            return;
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(c))
            std::free(e);
        ::usleep(1000);
    }
}

int waitChild()
{
    int status = 0;
    while (::waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    int timeoutSec = 30;
    Drawn drawn;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-' && std::strcmp(argv[first], "--") != 0) {
        if (std::strcmp(argv[first], "--timeout") == 0) {
            timeoutSec = std::atoi(argv[first + 1]);
        } else if (std::strcmp(argv[first], "--drawn") != 0 || !parseDrawn(argv[first + 1], drawn)) {
            std::fprintf(stderr, "first-window: cannot read %s %s\n", argv[first], argv[first + 1]);
            return 2;
        }
        first += 2;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0)
        ++first;
    if (first >= argc) {
        std::fprintf(
            stderr,
            "usage: first-window [--timeout SECONDS] [--drawn X,Y,W,H,RRGGBB[,INK]] -- PROGRAM [ARGS...]\n");
        return 2;
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "first-window: no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(c);

    std::signal(SIGTERM, forward);
    std::signal(SIGINT, forward);
    const Clock::time_point start = Clock::now();
    g_child = ::fork();
    const pid_t pid = g_child;
    if (g_child == 0) {
        ::close(xcb_get_file_descriptor(c));
        ::execvp(argv[first], argv + first);
        std::fprintf(stderr, "first-window: cannot run %s: %s\n", argv[first], std::strerror(errno));
        ::_exit(127);
    }
    if (pid < 0) {
        std::fprintf(stderr, "first-window: cannot fork: %s\n", std::strerror(errno));
        return 2;
    }

    const Clock::time_point deadline = start + std::chrono::seconds(timeoutSec);
    std::string result = "none";
    Clock::time_point seen;
    const xcb_window_t shown = waitForWindow(c, root, netWmPid, pid, deadline, seen, result);
    if (shown != XCB_WINDOW_NONE && !drawn.wanted)
        result = milliseconds(seen - start);
    else if (shown != XCB_WINDOW_NONE)
        waitForFrame(c, shown, drawn, start, deadline, result);
    std::printf("%ld %s\n", static_cast<long>(pid), result.c_str());
    std::fflush(stdout);
    xcb_disconnect(c);
    return g_child > 0 ? waitChild() : 0;
}
