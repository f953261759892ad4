#include "meetings/detection/LiveDetectionSources.h"

#include "base/WendleLog.h"

#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include <atomic>

namespace {

// Everything below runs on the PulseAudio thread with its lock held, except
// start/stop and isRunning.
class PulseMicActivity final : public MicActivityMonitor {
public:
    explicit PulseMicActivity(qint64 ownPid) : m_ownPid(ownPid) {}
    ~PulseMicActivity() override { stop(); }

    void start() override
    {
        if (m_loop)
            return;
        m_loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Wendle meeting detection");
        pa_context_set_state_callback(m_context, contextState, this);
        pa_context_set_subscribe_callback(m_context, subscribed, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFAIL, nullptr) < 0)
            WendleLog::log(QStringLiteral("[MeetingDetection] Could not reach the sound server"));
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_start(m_loop);
    }

    void stop() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        m_running = false;
    }

    bool isRunning() const override { return m_running; }

private:
    static void contextState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<PulseMicActivity*>(userdata);
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        if (pa_operation* op = pa_context_subscribe(
                context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr))
            pa_operation_unref(op);
        self->refresh();
    }

    static void subscribed(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata)
    {
        static_cast<PulseMicActivity*>(userdata)->refresh();
    }

    // Re-reads the default source, then its source outputs.
    void refresh()
    {
        if (pa_operation* op = pa_context_get_server_info(m_context, serverInfo, this))
            pa_operation_unref(op);
    }

    static void serverInfo(pa_context* context, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<PulseMicActivity*>(userdata);
        if (!info || !info->default_source_name) {
            self->publish(false);
            return;
        }
        if (pa_operation* op = pa_context_get_source_info_by_name(context, info->default_source_name, sourceInfo, self))
            pa_operation_unref(op);
    }

    static void sourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<PulseMicActivity*>(userdata);
        if (eol != 0 || !info)
            return;
        self->m_defaultSource = info->index;
        self->m_seen = false;
        if (pa_operation* op = pa_context_get_source_output_info_list(context, outputInfo, self))
            pa_operation_unref(op);
    }

    static void outputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<PulseMicActivity*>(userdata);
        if (eol != 0) {
            self->publish(self->m_seen);
            return;
        }
        if (!info || info->source != self->m_defaultSource || info->corked)
            return;
        const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        // Wendle's own streams (the recorder, dictation) never count.
        if (pid && QByteArray(pid).toLongLong() == self->m_ownPid)
            return;
        self->m_seen = true;
    }

    void publish(bool running)
    {
        if (m_running.exchange(running) == running)
            return;
        QMetaObject::invokeMethod(this, [this] { emit runningChanged(); }, Qt::QueuedConnection);
    }

    qint64 m_ownPid;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    uint32_t m_defaultSource = PA_INVALID_INDEX;
    bool m_seen = false;
    std::atomic<bool> m_running{false};
};

}  // namespace

std::unique_ptr<MicActivityMonitor> makePulseMicActivityMonitor(qint64 ownPid)
{
    return std::make_unique<PulseMicActivity>(ownPid);
}
