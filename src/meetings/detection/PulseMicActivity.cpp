/*
 * Watches the PulseAudio server for record streams from other processes on the default input, and
 * reports when that starts or stops. A threaded main loop owns the connection. Once the context is
 * ready it subscribes to source-output and server events. Each event starts a reading: a chain of
 * queries for the default source, then that source, then every source output. The reading's last
 * callback stores whether it saw a counted stream and, unless the reading is a baseline, queues
 * runningChanged onto the object's own thread.
 */
#include "meetings/detection/LiveDetectionSources.h"

#include "base/WendleLog.h"

#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Everything below runs on the PulseAudio thread with its lock held, except
// start/stop and isRunning.
class PulseMicActivity final : public MicActivityMonitor {
public:
    explicit PulseMicActivity(qint64 ownPid) : m_ownPid(ownPid) {}
    ~PulseMicActivity() override { stop(); }

    void start() override
    {
        // A second start while running does nothing; stop must come first.
        if (m_loop)
            return;
        m_loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Wendle meeting detection");
        // Clearing the stored name makes the first reading after a start a baseline.
        m_defaultSourceName.reset();
        pa_context_set_state_callback(m_context, contextState, this);
        pa_context_set_subscribe_callback(m_context, subscribed, this);
        // With PA_CONTEXT_NOFAIL the context waits for a server that is not running yet instead of
        // failing at once.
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
        // Callbacks are cleared under the lock before disconnecting, so no reading starts or
        // continues against the context being released.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
        pa_threaded_mainloop_unlock(m_loop);
        // pa_threaded_mainloop_stop must be called without the loop's lock held, hence after the
        // unlock.
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        // Readings still pending are dropped, and the state goes back to not running without
        // emitting runningChanged.
        m_readings.clear();
        m_running = false;
    }

    bool isRunning() const override { return m_running; }

private:
    // One pass over the server's state: the default source, then the record
    // streams on it. Passes may overlap, so each keeps its own findings.
    struct Reading {
        PulseMicActivity* self = nullptr;
        // True when the reading only establishes the current state, so finish stores its result
        // without emitting a change.
        bool baseline = false;
        // Index of the default source found by this reading; still invalid means the source query
        // returned no entry.
        uint32_t source = PA_INVALID_INDEX;
        // Set once any counted record stream is found on the source.
        bool seen = false;
    };

    static void contextState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<PulseMicActivity*>(userdata);
        // Connecting, failed and terminated states are ignored; only READY subscribes and takes
        // the first reading.
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            return;
        if (pa_operation* op = pa_context_subscribe(
                context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr))
            pa_operation_unref(op);
        self->refresh();
    }

    // Every event, whatever its kind or index, triggers a full new reading.
    static void subscribed(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata)
    {
        static_cast<PulseMicActivity*>(userdata)->refresh();
    }

    // Re-reads the default source, then its source outputs.
    void refresh()
    {
        // m_readings owns each reading so its address stays valid as userdata across the chain of
        // asynchronous queries; if the first query cannot be sent, the reading is popped at once.
        m_readings.push_back(std::make_unique<Reading>(Reading{this}));
        if (pa_operation* op = pa_context_get_server_info(m_context, serverInfo, m_readings.back().get()))
            pa_operation_unref(op);
        else
            m_readings.pop_back();
    }

    static void serverInfo(pa_context* context, const pa_server_info* info, void* userdata)
    {
        auto* reading = static_cast<Reading*>(userdata);
        PulseMicActivity* self = reading->self;
        // A missing server info or default source name yields an empty name.
        const QByteArray source = info && info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        // What the first reading finds, and what a new default source is
        // doing, is where things stand, not a change: a call already under way
        // is not a call starting.
        reading->baseline = !self->m_defaultSourceName || *self->m_defaultSourceName != source;
        // Stored before the source query answers, so an overlapping reading compares against the
        // newest name.
        self->m_defaultSourceName = source;
        // No default source means nothing can be recording from it: the reading finishes with seen
        // still false.
        if (source.isEmpty()) {
            self->finish(reading);
            return;
        }
        if (pa_operation* op = pa_context_get_source_info_by_name(context, source.constData(), sourceInfo, reading))
            pa_operation_unref(op);
        else
            self->finish(reading);
    }

    static void sourceInfo(pa_context* context, const pa_source_info* info, int eol, void* userdata)
    {
        auto* reading = static_cast<Reading*>(userdata);
        PulseMicActivity* self = reading->self;
        // eol < 0 means the query failed; eol > 0 with no index recorded means the list ended
        // without an entry for that name.
        if (eol < 0 || (eol > 0 && reading->source == PA_INVALID_INDEX)) {
            // The default source went away between the two questions.
            self->finish(reading);
            return;
        }
        // The end marker after a found source is ignored, because the output query started below
        // finishes the reading; finishing here as well would finish it twice.
        if (eol > 0 || !info)
            return;
        reading->source = info->index;
        if (pa_operation* op = pa_context_get_source_output_info_list(context, outputInfo, reading))
            pa_operation_unref(op);
        else
            self->finish(reading);
    }

    static void outputInfo(pa_context*, const pa_source_output_info* info, int eol, void* userdata)
    {
        auto* reading = static_cast<Reading*>(userdata);
        // The end of the list, or an error, finishes the reading with whatever it has seen.
        if (eol != 0) {
            reading->self->finish(reading);
            return;
        }
        // Only uncorked streams on this reading's source count; a corked (paused) stream does not.
        if (!info || info->source != reading->source || info->corked)
            return;
        // A stream without a process id property is counted.
        const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        // Wendle's own streams (the recorder, dictation) never count.
        if (pid && QByteArray(pid).toLongLong() == reading->self->m_ownPid)
            return;
        reading->seen = true;
    }

    void finish(Reading* reading)
    {
        // The values are copied first because erasing the reading frees it.
        const bool running = reading->seen;
        const bool baseline = reading->baseline;
        std::erase_if(m_readings, [reading](const std::unique_ptr<Reading>& kept) { return kept.get() == reading; });
        // The new state is stored in every case; a signal is queued only when it differs from the
        // old one and the reading is not a baseline. Example: stored false, a reading that sees a
        // call's stream stores true, exchange returns false, so runningChanged is queued unless
        // the default source has just changed.
        if (m_running.exchange(running) == running || baseline)
            return;
        // Queued, so receivers run in the object's thread rather than on the PulseAudio thread.
        QMetaObject::invokeMethod(this, [this] { emit runningChanged(); }, Qt::QueuedConnection);
    }

    qint64 m_ownPid;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    // The default source of the last reading; none before the first.
    std::optional<QByteArray> m_defaultSourceName;
    // Readings in flight; several can be pending when events arrive close together.
    std::vector<std::unique_ptr<Reading>> m_readings;
    // Atomic because finish writes it on the loop thread while isRunning reads it from another
    // thread.
    std::atomic<bool> m_running{false};
};

}  // namespace

std::unique_ptr<MicActivityMonitor> makePulseMicActivityMonitor(qint64 ownPid)
{
    return std::make_unique<PulseMicActivity>(ownPid);
}
