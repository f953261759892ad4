#include "platform/permissions/MicrophoneProbe.h"

#include <pulse/pulseaudio.h>

#include <optional>
#include <string>

namespace {

// A private main loop driven here until the probe has its answer or its time
// is up; every libpulse object is released on the way out.
class Probe {
public:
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

    MicrophoneProbe::Result run()
    {
        using Result = MicrophoneProbe::Result;
        if (!m_loop)
            return Result::noServer;
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Wendle permission check");
        if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Result::noServer;
        if (!iterateUntil([this] { return contextSettled(); }) ||
            pa_context_get_state(m_context) != PA_CONTEXT_READY)
            return Result::noServer;

        std::optional<std::string> source = defaultSourceName();
        if (!source || source->empty() || isMonitor(*source))
            return Result::noMicrophone;
        return opensRecording(*source) ? Result::recording : Result::recordFailed;
    }

private:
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
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    }

    std::optional<std::string> defaultSourceName()
    {
        struct Answer {
            bool done = false;
            std::optional<std::string> name;
        } answer;
        pa_operation* operation = pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* a = static_cast<Answer*>(data);
                if (info && info->default_source_name)
                    a->name = info->default_source_name;
                a->done = true;
            },
            &answer);
        if (!operation)
            return std::nullopt;
        const bool finished = iterateUntil([&] { return answer.done; });
        if (!finished)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return finished ? answer.name : std::nullopt;
    }

    // A monitor, or a source that does not exist, is no microphone.
    bool isMonitor(const std::string& source)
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
                if (eol != 0) {
                    a->done = true;
                    return;
                }
                if (info) {
                    a->found = true;
                    a->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                }
            },
            &answer);
        if (!operation)
            return true;
        const bool finished = iterateUntil([&] { return answer.done; });
        if (!finished)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return !finished || !answer.found || answer.monitor;
    }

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
    return probe.run();
}
