// Tells when the sound server started each playback stream, by the wall clock: the server's own word that
// a stream went from corked (or absent) to playing, which no sound of it can come before. A recording of a
// null sink cannot tell that to the millisecond, since the sink mixes ahead of the clock and rewinds.
//   stream-starts
// Prints "ready" once it is subscribed, then "start <seconds since the epoch> <stream index>" for each
// start as its news arrives, until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <pulse/pulseaudio.h>

namespace {

pa_mainloop* g_loop = nullptr;

struct Query
{
    double wall;
    std::uint32_t index;
};

// Whether each stream seen was corked at its last word.
std::map<std::uint32_t, bool> g_corked;

double wallNow()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void onInfo(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    auto* query = static_cast<Query*>(data);
    if (eol != 0) {
        delete query;
        return;
    }
    if (!info)
        return;
    const auto known = g_corked.find(info->index);
    const bool wasCorked = known == g_corked.end() || known->second;
    g_corked[info->index] = info->corked != 0;
    if (wasCorked && info->corked == 0) {
        std::printf("start %.6f %u\n", query->wall, info->index);
        std::fflush(stdout);
    }
}

void onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void*)
{
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        return;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        g_corked.erase(index);
        return;
    }
    // Dated as the news came: the query's answer only says what the news was.
    auto* query = new Query{wallNow(), index};
    if (pa_operation* op = pa_context_get_sink_input_info(c, index, onInfo, query))
        pa_operation_unref(op);
    else
        delete query;
}

void onSubscribed(pa_context*, int success, void*)
{
    if (!success) {
        std::fprintf(stderr, "stream-starts: the server refused the subscription\n");
        pa_mainloop_quit(g_loop, 2);
        return;
    }
    std::printf("ready\n");
    std::fflush(stdout);
}

void onState(pa_context* c, void*)
{
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        pa_context_set_subscribe_callback(c, onEvent, nullptr);
        if (pa_operation* op =
                pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, onSubscribed, nullptr))
            pa_operation_unref(op);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        std::fprintf(stderr, "stream-starts: lost the sound server\n");
        pa_mainloop_quit(g_loop, 2);
        break;
    default:
        break;
    }
}

void onSignal(pa_mainloop_api*, pa_signal_event*, int, void*)
{
    pa_mainloop_quit(g_loop, 0);
}

} // namespace

int main()
{
    g_loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(g_loop);
    pa_signal_init(api);
    pa_signal_new(SIGINT, onSignal, nullptr);
    pa_signal_new(SIGTERM, onSignal, nullptr);
    pa_context* context = pa_context_new(api, "stream-starts");
    pa_context_set_state_callback(context, onState, nullptr);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::fprintf(stderr, "stream-starts: cannot reach the sound server\n");
        return 2;
    }
    int rc = 0;
    pa_mainloop_run(g_loop, &rc);
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_signal_done();
    pa_mainloop_free(g_loop);
    return rc;
}
