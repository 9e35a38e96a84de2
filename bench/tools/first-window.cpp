// Starts a program and tells how long it took until its first top-level window was viewable.
//   first-window [--timeout SECONDS] -- PROGRAM [ARGS...]
// Prints "<pid> <ms>" (or "<pid> none" / "<pid> exited") once, then stays as the program's parent until
// it ends, passing SIGTERM and SIGINT on to it. The clock starts just before the fork that leads to exec;
// it stops when the X server's map event that made the window viewable is read, so the figure is exact
// to well under a millisecond and never depends on a polling interval.
#include <cerrno>
#include <chrono>
#include <csignal>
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
    return r ? r->atom : XCB_ATOM_NONE;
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
    int first = 1;
    if (first + 1 < argc && std::strcmp(argv[first], "--timeout") == 0) {
        timeoutSec = std::atoi(argv[first + 1]);
        first += 2;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: first-window [--timeout SECONDS] -- PROGRAM [ARGS...]\n");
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

    // Top-level windows made since the start; a window manager's frame is one too, so any map event
    // anywhere is a moment to look at them again.
    std::set<xcb_window_t> candidates;
    const std::uint32_t ownMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    const Clock::time_point deadline = start + std::chrono::seconds(timeoutSec);
    std::string result = "none";
    bool found = false;
    while (!found && Clock::now() < deadline) {
        if (::waitpid(g_child, nullptr, WNOHANG) == g_child) {
            g_child = -1;
            result = "exited";
            break;
        }
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&pfd, 1, 20);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const Clock::time_point seen = Clock::now();
            const std::uint8_t type = e->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* ce = reinterpret_cast<xcb_create_notify_event_t*>(e);
                if (ce->parent == root && !ce->override_redirect) {
                    candidates.insert(ce->window);
                    xcb_change_window_attributes(c, ce->window, XCB_CW_EVENT_MASK, &ownMask);
                }
            } else if (type == XCB_MAP_NOTIFY || type == XCB_PROPERTY_NOTIFY) {
                for (const xcb_window_t w : candidates) {
                    if (windowPid(c, w, netWmPid) == pid && viewable(c, w)) {
                        const double ms = std::chrono::duration<double, std::milli>(seen - start).count();
                        char text[32];
                        std::snprintf(text, sizeof text, "%.2f", ms);
                        result = text;
                        found = true;
                        break;
                    }
                }
            }
            std::free(e);
            if (found)
                break;
        }
        if (xcb_connection_has_error(c))
            break;
    }
    std::printf("%ld %s\n", static_cast<long>(pid), result.c_str());
    std::fflush(stdout);
    xcb_disconnect(c);
    return g_child > 0 ? waitChild() : 0;
}
