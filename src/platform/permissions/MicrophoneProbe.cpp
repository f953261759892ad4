/*
 * Asks the PulseAudio server about its default input and output, using one short-lived Probe per
 * call. Each static MicrophoneProbe function builds a Probe, runs one query and leaves the
 * destructor to release the stream, context and main loop. Every query first connects a context,
 * then starts libpulse introspection operations and turns the event loop by hand in iterateUntil
 * until a callback marks its answer done. All steps of one Probe share one deadline, so the
 * timeout bounds the whole query rather than each step. Only run opens a recording stream.
 */
#include "platform/permissions/MicrophoneProbe.h"

#include <pulse/pulseaudio.h>

#include <optional>
#include <string>

namespace {

// A private main loop driven here until the probe has its answer or its time
// is up; every libpulse object is released on the way out.
class Probe {
public:
    // The deadline is fixed here, before connecting, so every later step spends the same budget. A
    // null loop from pa_mainloop_new is caught in connect, which then reports no server.
    explicit Probe(std::chrono::milliseconds timeout)
        : m_deadline(std::chrono::steady_clock::now() + timeout)
        , m_loop(pa_mainloop_new())
    {
    }

    ~Probe()
    {
        if (m_stream) {
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // A failed connect gives noServer. A missing or empty default source gives noMicrophone, and
    // so does one whose monitor check gets no answer, because value_or(true) treats an unknown
    // source as a monitor. When `opened` already names the current default, no stream is opened
    // and recording comes back at once. `opened` is overwritten only after a stream really opens.
    MicrophoneProbe::Result run(std::string* opened)
    {
        using Result = MicrophoneProbe::Result;
        if (!connect())
            return Result::noServer;
        std::optional<std::string> source = defaultSourceName();
        if (!source || source->empty() || sourceIsMonitor(*source).value_or(true))
            return Result::noMicrophone;
        if (opened && *opened == *source)
            return Result::recording;
        if (!opensRecording(*source))
            return Result::recordFailed;
        if (opened)
            *opened = *source;
        return Result::recording;
    }

    // defaultSource becomes true whenever the lookup finds the default source, monitor or not,
    // because has_value only says the lookup succeeded. Both fields stay false when connecting
    // fails.
    MicrophoneProbe::MeetingDevices devices()
    {
        MicrophoneProbe::MeetingDevices found;
        if (!connect())
            return found;
        const ServerDefaults defaults = serverDefaults();
        if (defaults.source && !defaults.source->empty()) {
            const std::optional<bool> monitor = sourceIsMonitor(*defaults.source);
            found.defaultSource = monitor.has_value();
        }
        if (defaults.sink && !defaults.sink->empty())
            found.defaultSinkMonitor = sinkHasMonitor(*defaults.sink);
        return found;
    }

    std::optional<std::string> defaultSource()
    {
        if (!connect())
            return std::nullopt;
        std::optional<std::string> source = defaultSourceName();
        if (source && source->empty())
            return std::nullopt;
        return source;
    }

private:
    struct ServerDefaults {
        std::optional<std::string> source;
        std::optional<std::string> sink;
    };

    // PA_CONTEXT_NOAUTOSPAWN keeps the probe from starting a sound server when none runs, so an
    // absent server shows up here as a failure. The wait ends on ready or on failure, and only
    // ready counts as success.
    bool connect()
    {
        if (!m_loop)
            return false;
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Wendle permission check");
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return iterateUntil([this] { return contextSettled(); }) && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    }

    // The callback writes into a stack Answer. If the deadline passes first, the operation is
    // cancelled so that a late reply cannot reach a frame that has returned. On timeout or a
    // failed request, both names come back empty.
    ServerDefaults serverDefaults()
    {
        struct Answer {
            bool done = false;
            ServerDefaults defaults;
        } answer;
        pa_operation* operation = pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* a = static_cast<Answer*>(data);
                if (info && info->default_source_name)
                    a->defaults.source = info->default_source_name;
                if (info && info->default_sink_name)
                    a->defaults.sink = info->default_sink_name;
                a->done = true;
            },
            &answer);
        if (!operation)
            return {};
        const bool finished = iterateUntil([&] { return answer.done; });
        if (!finished)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return finished ? answer.defaults : ServerDefaults{};
    }

    std::optional<std::string> defaultSourceName() { return serverDefaults().source; }

    // Whether the named source is a monitor; none when it does not exist.
    std::optional<bool> sourceIsMonitor(const std::string& source)
    {
        struct Answer {
            bool done = false;
            bool found = false;
            bool monitor = false;
        } answer;
        pa_operation* operation = pa_context_get_source_info_by_name(
            m_context, source.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* a = static_cast<Answer*>(data);
                // eol is non-zero both at the end of the list and on error, and either ends the
                // wait. A source that is never delivered leaves found false, so the result is
                // none.
                if (eol != 0) {
                    a->done = true;
                    return;
                }
                if (info) {
                    a->found = true;
                    // monitor_of_sink is PA_INVALID_INDEX for a real input and holds a sink's
                    // index for that sink's monitor.
                    a->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                }
            },
            &answer);
        if (!operation)
            return std::nullopt;
        const bool finished = iterateUntil([&] { return answer.done; });
        if (!finished)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        if (!finished || !answer.found)
            return std::nullopt;
        return answer.monitor;
    }

    // An unknown sink, an error or a timeout gives false. Only a finished lookup with a non-empty
    // monitor_source_name gives true.
    bool sinkHasMonitor(const std::string& sink)
    {
        struct Answer {
            bool done = false;
            bool monitor = false;
        } answer;
        pa_operation* operation = pa_context_get_sink_info_by_name(
            m_context, sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                auto* a = static_cast<Answer*>(data);
                if (eol != 0) {
                    a->done = true;
                    return;
                }
                if (info && info->monitor_source_name && *info->monitor_source_name)
                    a->monitor = true;
            },
            &answer);
        if (!operation)
            return false;
        const bool finished = iterateUntil([&] { return answer.done; });
        if (!finished)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return finished && answer.monitor;
    }

    // Runs prepare, poll and dispatch one round at a time, capping each poll at what is left of
    // the shared deadline, in microseconds. Example: with a 500 ms timeout and 120 ms already
    // used, this round waits at most 380000 µs. Returns false on the deadline or on any main loop
    // error.
    template<typename Done>
    bool iterateUntil(Done done)
    {
        while (!done()) {
            const auto left = m_deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                return false;
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            if (pa_mainloop_prepare(m_loop, static_cast<int>(micros)) < 0 || pa_mainloop_poll(m_loop) < 0 ||
                pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return true;
    }

    bool contextSettled() const
    {
        const pa_context_state_t state = pa_context_get_state(m_context);
        // Stopping on a failed or terminated state keeps a refused connection from using up the
        // whole timeout.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }

    // Opens a record stream of 16 kHz, mono, signed 16-bit little-endian samples. Success means
    // the stream reached ready, and a failed or terminated stream ends the wait early. The stream
    // stays in m_stream so that the destructor disconnects it again.
    bool opensRecording(const std::string& source)
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 16000, 1};
        m_stream = pa_stream_new(m_context, "Wendle microphone check", &sampleFormat, nullptr);
        if (!m_stream || pa_stream_connect_record(m_stream, source.c_str(), nullptr, PA_STREAM_NOFLAGS) < 0)
            return false;
        const bool settled = iterateUntil([this] {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        return settled && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    std::chrono::steady_clock::time_point m_deadline;
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
};

}  // namespace

MicrophoneProbe::Result MicrophoneProbe::probe(std::chrono::milliseconds timeout)
{
    Probe probe(timeout);
    return probe.run(nullptr);
}

MicrophoneProbe::Result MicrophoneProbe::probe(std::chrono::milliseconds timeout, std::string& opened)
{
    Probe probe(timeout);
    return probe.run(&opened);
}

MicrophoneProbe::MeetingDevices MicrophoneProbe::meetingDevices(std::chrono::milliseconds timeout)
{
    Probe probe(timeout);
    return probe.devices();
}

std::optional<std::string> MicrophoneProbe::defaultSourceName(std::chrono::milliseconds timeout)
{
    Probe probe(timeout);
    return probe.defaultSource();
}
