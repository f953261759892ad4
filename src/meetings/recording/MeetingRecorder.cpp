/*
 * Records a meeting to a file from two PulseAudio record streams at 16 kHz mono float: the monitor
 * of the default output as system audio and the default input as microphone. startRecording builds
 * the Pulse side on its own threaded main loop. Under one set-up deadline it waits for the
 * connection, the default devices and both streams delivering, then starts the writer thread.
 * Stream callbacks on the PulseAudio thread feed the MeetingMixer under m_state; the writer
 * flushes the mix to the file every flushInterval and reports silence and write errors.
 * stopRecording ends the recording, destroys Pulse, joins the writer and writes a final flush.
 */
#include "meetings/recording/MeetingRecorder.h"

#include "base/WendleLog.h"
#include "meetings/recording/MeetingRecorderError.h"
#include "meetings/recording/RecordingRoom.h"
#include "platform/audio/MonoResampler.h"

#include <QDir>
#include <QFileInfo>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

const QString kLog = QStringLiteral("[MeetingRecorder] ");
constexpr int kRate = 16000;

void log(const QString& message)
{
    WendleLog::log(kLog + message);
}

float peakOf(const float* samples, std::size_t count)
{
    float peak = 0;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

}  // namespace

// The PulseAudio side: a threaded main loop, a context and the two record
// streams. Every call into libpulse holds the main loop's lock.
struct MeetingRecorder::Pulse {
    // Routes callbacks back to the recorder, which holds this Pulse in m_pulse.
    MeetingRecorder* recorder = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* system = nullptr;
    pa_stream* microphone = nullptr;
    std::unique_ptr<audio::MonoResampler> systemResampler;
    std::unique_ptr<audio::MonoResampler> microphoneResampler;
    // Scratch buffer for resampled or hole samples, reused for each block and valid only until the
    // next one.
    std::vector<float> converted;
    // Names from the last server and sink answers; monitorSource is the default sink's monitor,
    // which is recorded as system audio.
    QString defaultSink, defaultSource, monitorSource;
    // Set by the server and sink callbacks; waitForOperation clears it and waits for it.
    bool infoDone = false;
    // Set by each stream's first delivered block; the start waits for both to be set.
    bool systemFlowing = false;
    bool microphoneFlowing = false;
    // Set by the set-up timer; every waitFor gives up once it is true.
    bool deadlinePassed = false;
    pa_time_event* deadline = nullptr;
    // Once the recording runs, system audio follows the default output.
    bool following = false;
    int systemFailures = 0;  // in a row, without audio in between

    struct Lock {
        pa_threaded_mainloop* loop;
        // Holds the loop's lock for a scope; any libpulse call from outside the loop thread needs
        // it.
        explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
        ~Lock() { pa_threaded_mainloop_unlock(loop); }
    };

    static void signal(void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        // Wakes the thread blocked in pa_threaded_mainloop_wait so waitFor re-checks its
        // condition.
        pa_threaded_mainloop_signal(self->loop, 0);
    }
    static void contextState(pa_context*, void* userdata) { signal(userdata); }
    static void streamState(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // A failed microphone stream stops the microphone and keeps system audio going.
        if (stream == self->microphone && state == PA_STREAM_FAILED)
            self->recorder->microphoneInterrupted(*self, "its stream failed");
        // System stream states matter here only once the recording runs (following); during set-up
        // waitReady handles them. A stream that turns READY gets a resampler for the format the
        // server actually gave it.
        if (stream == self->system && self->following) {
            if (state == PA_STREAM_READY)
                self->systemResampler = resamplerFor(stream);
            else if (!PA_STREAM_IS_GOOD(state))
                self->systemStreamLost();
        }
        signal(userdata);
    }
    static void overflowed(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        // Only overflows of the system stream are counted.
        if (stream == self->system)
            self->recorder->systemAudioDropped("the sound server's buffer overflowed");
    }
    // Runs inside the failed stream's own state callback (libpulse holds a
    // reference until it returns), so the new stream is only asked for here:
    // it opens once the server says which output is the default.
    void systemStreamLost()
    {
        const QString reason = QStringLiteral("the monitor stream of %1 stopped (%2)")
                                   .arg(monitorSource, QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        closeStream(system);
        monitorSource.clear();
        recorder->systemAudioInterrupted(reason);
        // Example: a fourth loss in a row with no system audio in between makes systemFailures 4,
        // so following stops and no new stream is asked for; readable resets the count on any
        // system audio.
        if (++systemFailures > 3) {
            log(QStringLiteral("System audio failed %1 times in a row — no longer following the default output")
                    .arg(systemFailures));
            following = false;
            return;
        }
        // Re-reads the server info; serverInfo then looks up the default sink, and followSink
        // opens its monitor.
        if (pa_operation* op = pa_context_get_server_info(context, serverInfo, this))
            pa_operation_unref(op);
    }
    static void followSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        // Only an entry counts: the end marker, and any answer arriving after following stopped,
        // are ignored.
        if (eol != 0 || !info || !info->monitor_source_name || !self->following)
            return;
        const QString monitor = QString::fromUtf8(info->monitor_source_name);
        // That output's monitor is already being recorded, so nothing is reopened.
        if (self->system && monitor == self->monitorSource)
            return;
        self->followOutput(monitor);
    }
    void followOutput(const QString& monitor)
    {
        const QString previous = monitorSource;
        closeStream(system);
        // The old resampler goes with the old stream; the READY state callback makes one for the
        // new stream's format.
        systemResampler.reset();
        monitorSource = monitor;
        // The streams are opened with DONT_MOVE, so a new output is followed by reopening here,
        // never by the server moving the stream.
        system = openStream("Meeting system audio", monitor, "production");
        log(QStringLiteral("System audio follows the default output — source=%1 (was %2)")
                .arg(monitor, previous.isEmpty() ? QStringLiteral("none") : previous));
        if (!system)
            recorder->systemAudioInterrupted(QStringLiteral("the monitor stream of %1 could not open").arg(monitor));
    }
    static void deadlineReached(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        self->deadlinePassed = true;
        signal(userdata);
    }
    static void serverInfo(pa_context* context, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        if (info) {
            // A missing default name reads as empty.
            const QString source = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
            // Only after the first answer: during set-up defaultSource is still empty, so a
            // different name then means the user chose another input, and the microphone stops
            // rather than moving.
            if (!self->defaultSource.isEmpty() && source != self->defaultSource) {
                self->defaultSource = source;
                self->recorder->microphoneInterrupted(*self, "a new default source was chosen");
            }
            self->defaultSource = source;
            const QString sink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            // The first answer during set-up also counts as a change, but following is still false
            // then, so no stream opens.
            const bool outputChanged = sink != self->defaultSink;
            self->defaultSink = sink;
            // Headphones plugged in or another output chosen: what the user
            // hears now plays there.
            if (self->following && !sink.isEmpty() && (outputChanged || !self->system)) {
                // The lookup also runs when no system stream exists, which is how a stream lost in
                // systemStreamLost reopens on the same output.
                const QByteArray name = sink.toUtf8();
                if (pa_operation* op = pa_context_get_sink_info_by_name(context, name.constData(), followSink, self))
                    pa_operation_unref(op);
            }
        }
        // infoDone is set even without info, so waitForOperation returns and the caller finds the
        // names empty.
        self->infoDone = true;
        signal(userdata);
    }
    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        // Only the monitor name is taken; the end of the list marks the query done.
        if (eol == 0 && info && info->monitor_source_name)
            self->monitorSource = QString::fromUtf8(info->monitor_source_name);
        if (eol != 0) {
            self->infoDone = true;
            signal(userdata);
        }
    }
    static void sourceEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Server events re-read the server info, where serverInfo handles both a new default
        // source and a new default sink.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation* op = pa_context_get_server_info(context, serverInfo, self))
                pa_operation_unref(op);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE
                   && self->microphone && pa_stream_get_device_index(self->microphone) == index) {
            // A removed source counts only when it is the device the microphone stream records
            // from.
            self->recorder->microphoneInterrupted(*self, "its source vanished");
        }
    }
    static void moved(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        // Only a moved microphone stream interrupts; the recording never follows a moved input.
        if (stream == self->microphone)
            self->recorder->microphoneInterrupted(*self, "its stream moved to another source");
    }
    static void readable(pa_stream* stream, size_t, void* userdata)
    {
        auto* self = static_cast<Pulse*>(userdata);
        const void* data = nullptr;
        size_t bytes = 0;
        // Drains every fragment readable now; a failed or empty peek leaves the rest for the next
        // callback.
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole is time the source had nothing for: it stays in the
            // file as silence, so the two sources keep their alignment.
            const bool isSystem = stream == self->system;
            const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(stream);
            audio::MonoResampler* resampler = isSystem ? self->systemResampler.get() : self->microphoneResampler.get();
            const float* samples = static_cast<const float*>(data);
            std::size_t count = bytes / sizeof(float);
            // For a hole the silence is sized in output samples, so with a resampler the frame
            // count is scaled to 16 kHz. Example: a 960-frame hole at 48000 Hz becomes 960 * 16000
            // / 48000 = 320 zeros.
            if (!data) {
                const std::size_t frames = bytes / pa_frame_size(sampleFormat);
                self->converted.assign(resampler ? frames * kRate / sampleFormat->rate : frames, 0.0f);
                samples = self->converted.data();
                count = self->converted.size();
            } else if (resampler) {
                self->converted.clear();
                resampler->convert(data, int(bytes / pa_frame_size(sampleFormat)), self->converted);
                samples = self->converted.data();
                count = self->converted.size();
            }
            if (isSystem) {
                // Any system audio ends the run of failures counted by systemStreamLost.
                self->systemFailures = 0;
                self->recorder->onSystemSamples(samples, count);
            } else
                self->recorder->onMicrophoneSamples(samples, count);
            // Each stream's first block wakes the start, which waits for both to flow.
            if (!(isSystem ? self->systemFlowing : self->microphoneFlowing)) {
                (isSystem ? self->systemFlowing : self->microphoneFlowing) = true;
                pa_threaded_mainloop_signal(self->loop, 0);
            }
            // Releases the peeked fragment, hole or not; the samples were already handed on above.
            pa_stream_drop(stream);
        }
    }

    // Waits, with the lock held, until `done` or the set-up deadline or a
    // stop; false when it did not become done.
    template <typename Done>
    bool waitFor(Done done)
    {
        while (!done()) {
            // stopRecording signals the loop after setting m_startCancelled, so a stop is seen at
            // once rather than at the deadline.
            if (deadlinePassed || recorder->m_startCancelled)
                return false;
            pa_threaded_mainloop_wait(loop);
        }
        return true;
    }

    bool waitForOperation(pa_operation* op)
    {
        if (!op)
            return false;
        // Cleared for each operation because the server and sink queries share the flag.
        infoDone = false;
        const bool done = waitFor([this] { return infoDone; });
        // A query that timed out or was stopped is cancelled so its callback does not fire later.
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    pa_stream* openStream(const char* name, const QString& device, const char* role)
    {
        // Asks for the file's format; the server may deliver another, which resamplerFor then
        // handles.
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kRate, 1};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, role);
        pa_stream* stream = pa_stream_new_with_proplist(context, name, &sampleFormat, nullptr, properties);
        pa_proplist_free(properties);
        if (!stream)
            return nullptr;
        pa_stream_set_state_callback(stream, streamState, this);
        pa_stream_set_read_callback(stream, readable, this);
        pa_stream_set_moved_callback(stream, moved, this);
        pa_stream_set_overflow_callback(stream, overflowed, this);
        pa_buffer_attr attributes{};
        // uint32_t(-1) leaves the maximum length to the server; fragsize asks for 20 ms: 16000 * 4
        // bytes / 50 = 1280 bytes, or 320 samples.
        attributes.maxlength = uint32_t(-1);
        attributes.fragsize = kRate * sizeof(float) / 50;  // 20 ms
        const QByteArray deviceName = device.toUtf8();
        // ADJUST_LATENCY asks the server to size its buffering to fragsize; DONT_MOVE pins the
        // stream to this device.
        if (pa_stream_connect_record(stream, deviceName.constData(), &attributes,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE))
            < 0) {
            pa_stream_unref(stream);
            return nullptr;
        }
        return stream;
    }

    bool waitReady(pa_stream* stream)
    {
        return waitFor([stream] {
                   const pa_stream_state_t state = pa_stream_get_state(stream);
                   // A failed or terminated state also ends the wait, and then counts as not
                   // ready.
                   return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
               })
            && pa_stream_get_state(stream) == PA_STREAM_READY;
    }

    // A delivered format other than the one asked for goes through the
    // resampler, so the file never holds another rate.
    static std::unique_ptr<audio::MonoResampler> resamplerFor(pa_stream* stream)
    {
        const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(stream);
        // The exact asked-for format needs no resampler: null means passthrough.
        if (sampleFormat->format == PA_SAMPLE_FLOAT32LE && sampleFormat->rate == kRate && sampleFormat->channels == 1)
            return nullptr;
        // Formats other than the three named below are treated as float32.
        audio::MonoResampler::SampleFormat format = audio::MonoResampler::SampleFormat::float32;
        if (sampleFormat->format == PA_SAMPLE_S16LE)
            format = audio::MonoResampler::SampleFormat::int16;
        else if (sampleFormat->format == PA_SAMPLE_S32LE)
            format = audio::MonoResampler::SampleFormat::int32;
        else if (sampleFormat->format == PA_SAMPLE_U8)
            format = audio::MonoResampler::SampleFormat::uint8;
        return std::make_unique<audio::MonoResampler>(int(sampleFormat->rate), int(sampleFormat->channels), format);
    }

    void closeStream(pa_stream*& stream)
    {
        if (!stream)
            return;
        // Callbacks are cleared before disconnecting, so the disconnect's state change cannot call
        // back into a closed stream or re-enter systemStreamLost.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        // The caller's pointer is nulled through the reference, so later stream == system checks
        // no longer match.
        stream = nullptr;
    }

    ~Pulse()
    {
        // A Pulse whose loop was never created has nothing to release.
        if (!loop)
            return;
        {
            Lock lock(loop);
            // A deadline still armed, as when a start failed before both streams flowed, is freed
            // here.
            if (deadline)
                pa_threaded_mainloop_get_api(loop)->time_free(deadline);
            closeStream(system);
            closeStream(microphone);
            if (context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_set_subscribe_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
                pa_context_unref(context);
            }
        }
        // Stopped after the lock is released, as pa_threaded_mainloop_stop requires.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};

MeetingRecorder::MeetingRecorder() : MeetingRecorder(Timing{}) {}

MeetingRecorder::MeetingRecorder(Timing timing) : m_timing(timing) {}

MeetingRecorder::~MeetingRecorder()
{
    stopRecording();
}

MeetingRecorder& MeetingRecorder::shared()
{
    // A function-local static, built on first use and destroyed at exit, when its destructor stops
    // any recording.
    static MeetingRecorder recorder;
    return recorder;
}

void MeetingRecorder::setCallbacks(Callbacks callbacks)
{
    std::lock_guard lock(m_state);
    m_callbacks = std::move(callbacks);
}

bool MeetingRecorder::isRecording() const
{
    std::lock_guard lock(m_state);
    return m_recording;
}

std::optional<QDateTime> MeetingRecorder::activeRecordingStartTime() const
{
    std::lock_guard lock(m_state);
    return m_recording ? m_startTime : std::nullopt;
}

void MeetingRecorder::startRecording(const QString& path)
{
    // m_lifecycle serialises starts and stops for the whole set-up; m_state is held only briefly,
    // so callbacks and the writer are not blocked meanwhile.
    std::unique_lock lifecycle(m_lifecycle);
    {
        std::lock_guard lock(m_state);
        // A second start while recording is ignored.
        if (m_recording)
            return;
        // From here system samples are accepted into the fresh mixer; microphone samples wait for
        // m_micActive, which is set only once set-up succeeds.
        m_recording = true;
        m_startTime.reset();
        m_mixer = MeetingMixer();
        m_unwritten.clear();
        m_samplesMixed = 0;
        m_systemCallbacks = m_micCallbacks = m_systemDropped = 0;
        m_firstSystemCallbackLogged = m_noSystemAudioWarned = false;
        m_flowingSince.reset();
        m_lastLevelsLog.reset();
        m_systemPeak = m_micPeak = 0;
        m_silenceStart.reset();
        m_silenceWarned = false;
        m_awaitingSound = m_systemLost = false;
        m_micActive = false;
    }
    // A stop that sets this during set-up makes every following wait give up.
    m_startCancelled = false;
    try {
        RecordingRoom::require(QFileInfo(path).absolutePath());
        if (!m_writer.open(path, kRate))
            throw std::runtime_error(("Couldn't create the recording file: " + m_writer.errorString()).toStdString());

        auto created = std::make_unique<Pulse>();
        created->recorder = this;
        created->loop = pa_threaded_mainloop_new();
        // The loop thread runs before anything else, so callbacks and waits have a thread to run
        // on.
        if (!created->loop || pa_threaded_mainloop_start(created->loop) < 0)
            throw MeetingRecorderError(MeetingRecorderError::Kind::audioFormatUnavailable);
        {
            // Published under m_pulseGuard so stopRecording can find this loop and signal it while
            // the start waits.
            std::lock_guard guard(m_pulseGuard);
            m_pulse = std::move(created);
        }
        Pulse& pulse = *m_pulse;
        // Held to the end of the try block; pa_threaded_mainloop_wait releases it while waiting.
        Pulse::Lock lock(pulse.loop);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse.loop);
        timeval when{};
        pa_gettimeofday(&when);
        // The whole set-up, through both streams flowing, shares this one deadline. Example: a
        // setupTimeout of 2000 ms adds 2,000,000 microseconds to now.
        pa_timeval_add(&when, pa_usec_t(m_timing.setupTimeout.count()) * PA_USEC_PER_MSEC);
        pulse.deadline = api->time_new(api, &when, Pulse::deadlineReached, &pulse);

        pulse.context = pa_context_new(api, "Wendle");
        pa_context_set_state_callback(pulse.context, Pulse::contextState, &pulse);
        if (pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            throw MeetingRecorderError(MeetingRecorderError::Kind::noMicrophone);
        // Waits for READY or a failed state; the deadline or a stop ends the wait early.
        const bool connected = pulse.waitFor([&pulse] {
            const pa_context_state_t state = pa_context_get_state(pulse.context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        // A stop is checked first so it is reported as a stop, not as a timeout.
        if (m_startCancelled)
            throw std::runtime_error("The recording was stopped while it started");
        if (!connected)
            throw MeetingRecorderError(MeetingRecorderError::Kind::engineSetupTimeout);
        if (pa_context_get_state(pulse.context) != PA_CONTEXT_READY)
            throw MeetingRecorderError(MeetingRecorderError::Kind::noMicrophone);

        // Fills defaultSink and defaultSource; following is still false, so serverInfo opens
        // nothing.
        if (!pulse.waitForOperation(pa_context_get_server_info(pulse.context, Pulse::serverInfo, &pulse)))
            throw MeetingRecorderError(MeetingRecorderError::Kind::engineSetupTimeout);
        if (!pulse.defaultSink.isEmpty()) {
            const QByteArray sink = pulse.defaultSink.toUtf8();
            // Its result is not checked here: an empty monitorSource below covers that case.
            pulse.waitForOperation(pa_context_get_sink_info_by_name(pulse.context, sink.constData(), Pulse::sinkInfo, &pulse));
        }
        if (pulse.monitorSource.isEmpty())
            throw MeetingRecorderError(MeetingRecorderError::Kind::noDisplay);
        // The input must exist and differ from the output's monitor, or both streams would record
        // the same audio.
        if (pulse.defaultSource.isEmpty() || pulse.defaultSource == pulse.monitorSource)
            throw MeetingRecorderError(MeetingRecorderError::Kind::noMicrophone);

        pulse.system = pulse.openStream("Meeting system audio", pulse.monitorSource, "production");
        if (!pulse.system || !pulse.waitReady(pulse.system)) {
            if (m_startCancelled)
                throw std::runtime_error("The recording was stopped while it started");
            if (pulse.deadlinePassed)
                throw MeetingRecorderError(MeetingRecorderError::Kind::engineSetupTimeout);
            throw std::runtime_error(QStringLiteral("The monitor stream of %1 failed: %2")
                                         .arg(pulse.monitorSource, QString::fromUtf8(pa_strerror(pa_context_errno(pulse.context))))
                                         .toStdString());
        }
        // Made only now, because the delivered sample spec is final once the stream is READY.
        pulse.systemResampler = Pulse::resamplerFor(pulse.system);
        log(QStringLiteral("Monitor stream started — source=%1, sampleRate=%2, resampler=%3")
                .arg(pulse.monitorSource)
                .arg(pa_stream_get_sample_spec(pulse.system)->rate)
                .arg(pulse.systemResampler ? QStringLiteral("created") : QStringLiteral("passthrough")));

        pulse.microphone = pulse.openStream("Meeting microphone", pulse.defaultSource, "phone");
        if (!pulse.microphone || !pulse.waitReady(pulse.microphone)) {
            if (m_startCancelled)
                throw std::runtime_error("The recording was stopped while it started");
            if (pulse.deadlinePassed)
                throw MeetingRecorderError(MeetingRecorderError::Kind::engineSetupTimeout);
            throw MeetingRecorderError(MeetingRecorderError::Kind::noMicrophone);
        }
        pulse.microphoneResampler = Pulse::resamplerFor(pulse.microphone);
        const pa_sample_spec* micSpec = pa_stream_get_sample_spec(pulse.microphone);
        log(QStringLiteral("Mic format: %1Hz, %2ch — converter=%3")
                .arg(QString::number(double(micSpec->rate), 'f', 1))
                .arg(micSpec->channels)
                .arg(pulse.microphoneResampler ? QStringLiteral("created") : QStringLiteral("passthrough")));
        // A stream is ready before its source delivers; an idle output may
        // take a while to render its first block. The recording starts once
        // both deliver, so its length is the audio's.
        if (!pulse.waitFor([&pulse] { return pulse.systemFlowing && pulse.microphoneFlowing; })) {
            if (m_startCancelled)
                throw std::runtime_error("The recording was stopped while it started");
            throw MeetingRecorderError(MeetingRecorderError::Kind::engineSetupTimeout);
        }
        // The deadline is freed only after both streams flow; no later step can time out.
        api->time_free(pulse.deadline);
        pulse.deadline = nullptr;
        // Device events are subscribed only now, so set-up never reacts to them; following then
        // lets serverInfo reopen system audio on a new output.
        pa_context_set_subscribe_callback(pulse.context, Pulse::sourceEvent, &pulse);
        if (pa_operation* op = pa_context_subscribe(
                pulse.context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr))
            pa_operation_unref(op);
        pulse.following = true;
        {
            std::lock_guard state(m_state);
            // The microphone counts only from here, and the start time is taken when both sources
            // already deliver.
            m_micActive = true;
            m_startTime = QDateTime::currentDateTime();
            m_flowingSince = m_lastLevelsLog = std::chrono::steady_clock::now();
        }
    } catch (...) {
        // Any failure releases Pulse, closes the file and clears m_recording before rethrowing;
        // the writer thread has not started.
        teardown();
        throw;
    }
    m_stopWriter = false;
    // The writer starts only after a successful set-up; stopRecording joins it.
    m_writerThread = std::thread([this] { writerLoop(); });
    log(QStringLiteral("Recording started to ") + path);
}

void MeetingRecorder::teardown()
{
    {
        // Destroying Pulse stops its loop and closes the streams, so no callback runs after this.
        std::lock_guard guard(m_pulseGuard);
        m_pulse.reset();
    }
    m_writer.close();
    std::lock_guard lock(m_state);
    m_recording = false;
    m_micActive = false;
    m_mixer = MeetingMixer();
}

double MeetingRecorder::stopRecording()
{
    // A start still setting up notices this and gives up at once.
    m_startCancelled = true;
    {
        std::lock_guard guard(m_pulseGuard);
        // Wakes a start blocked in waitFor; m_pulseGuard is taken because the start may be setting
        // m_pulse at that moment.
        if (m_pulse && m_pulse->loop) {
            Pulse::Lock lock(m_pulse->loop);
            pa_threaded_mainloop_signal(m_pulse->loop, 0);
        }
    }
    // Taken only after the wake-up: a start holds m_lifecycle until it returns, so taking it first
    // would wait out the whole set-up.
    std::unique_lock lifecycle(m_lifecycle);
    std::optional<QDateTime> started;
    QDateTime ended;
    {
        std::lock_guard lock(m_state);
        // With nothing recording, including a start that failed and tore itself down, the answer
        // is 0.
        if (!m_recording)
            return 0;
        // The recording ends here: later samples are not taken, so the
        // duration matches the audio however long the teardown takes.
        m_recording = false;
        m_micActive = false;
        started = m_startTime;
        ended = QDateTime::currentDateTime();
    }
    {
        std::lock_guard guard(m_pulseGuard);
        // Pulse is destroyed before the writer stops, so no samples arrive during the final flush.
        m_pulse.reset();
    }
    {
        std::lock_guard lock(m_state);
        // Set under m_state so the writer's wait predicate cannot miss it.
        m_stopWriter = true;
    }
    m_wake.notify_all();
    if (m_writerThread.joinable())
        m_writerThread.join();
    // The final flush runs on this thread after the join and mixes everything left, padding the
    // shorter source with silence.
    flush(true);
    m_writer.close();
    // Example: a start 90500 ms before the end gives 90.5 seconds.
    const double duration = started ? double(started->msecsTo(ended)) / 1000.0 : 0.0;
    std::int64_t systemCalls = 0, micCalls = 0, dropped = 0;
    float systemPeak = 0, micPeak = 0;
    {
        std::lock_guard lock(m_state);
        systemCalls = m_systemCallbacks;
        micCalls = m_micCallbacks;
        dropped = m_systemDropped;
        systemPeak = m_systemPeak;
        micPeak = m_micPeak;
    }
    log(QStringLiteral("Recording stopped. Duration: %1s").arg(qint64(duration)));
    log(QString::asprintf("Final diagnostics — sysCallbacks=%lld sysDropped=%lld micCallbacks=%lld sysPeakLevel=%.6f "
                          "micPeakLevel=%.6f",
                          (long long)systemCalls, (long long)dropped, (long long)micCalls, double(systemPeak),
                          double(micPeak)));
    // A peak under 0.001 across every system callback counts as silent system audio.
    if (systemCalls > 0 && systemPeak < 0.001f)
        log(QString::asprintf("WARNING: System audio was silent (peak=%.6f) despite %lld callbacks — no system audio "
                              "was playing or audio was routed to a different output",
                              double(systemPeak), (long long)systemCalls));
    else if (systemCalls == 0)
        log(QStringLiteral("WARNING: Zero system audio callbacks received — the monitor stream delivered no audio."));
    return duration;
}

std::int64_t MeetingRecorder::samplesMixed() const
{
    std::lock_guard lock(m_state);
    return m_samplesMixed;
}

void MeetingRecorder::onSystemSamples(const float* samples, std::size_t count)
{
    // The peak is computed before the lock so the lock stays short.
    const float peak = peakOf(samples, count);
    bool first = false;
    {
        std::lock_guard lock(m_state);
        // Samples after a stop or a failed start are discarded.
        if (!m_recording)
            return;
        m_mixer.appendSystem(samples, count);
        ++m_systemCallbacks;
        m_systemPeak = std::max(m_systemPeak, peak);
        first = !m_firstSystemCallbackLogged;
        m_firstSystemCallbackLogged = true;
    }
    // first is true for only one call per recording, and the log is written outside the lock.
    if (first)
        log(QString::asprintf("First system audio callback — %zu samples, peak=%.6f", count, double(peak)));
}

// On the PulseAudio thread.
void MeetingRecorder::systemAudioInterrupted(const QString& reason)
{
    std::function<void(const QString&)> callback;
    {
        std::lock_guard lock(m_state);
        if (!m_recording)
            return;
        // m_systemLost holds until system audio itself is heard again; m_awaitingSound holds until
        // flush reports the sound back.
        m_awaitingSound = m_systemLost = true;
        callback = m_callbacks.onSystemAudioInterrupted;
    }
    log(QStringLiteral("WARNING: System audio stopped: ") + reason);
    // The callback runs on the PulseAudio thread without m_state held.
    if (callback)
        callback(reason);
}

// On the PulseAudio thread.
void MeetingRecorder::systemAudioDropped(const char* why)
{
    std::int64_t total = 0;
    {
        std::lock_guard lock(m_state);
        if (!m_recording)
            return;
        total = ++m_systemDropped;
    }
    // Logs the first drop and every hundredth: totals 1, 100 and 200 are logged, 2 to 99 are not.
    if (total == 1 || total % 100 == 0)
        log(QStringLiteral("WARNING: System audio buffer dropped (%1 total) — %2").arg(total).arg(QString::fromUtf8(why)));
}

void MeetingRecorder::onMicrophoneSamples(const float* samples, std::size_t count)
{
    const float peak = peakOf(samples, count);
    std::lock_guard lock(m_state);
    // After an interruption the microphone stays out, and the recording goes on with system audio
    // alone.
    if (!m_recording || !m_micActive)
        return;
    m_mixer.appendMicrophone(samples, count);
    ++m_micCallbacks;
    m_micPeak = std::max(m_micPeak, peak);
}

// Runs on the PulseAudio thread with its lock held, inside a callback of
// `pulse`, which therefore outlives the call; an inactive microphone (still
// starting, or already stopped) is left alone.
void MeetingRecorder::microphoneInterrupted(Pulse& pulse, const char* reason)
{
    std::function<void()> callback;
    {
        std::lock_guard lock(m_state);
        // Clearing m_micActive first makes several interruptions, such as a failed stream and a
        // removed source, report only once.
        if (!m_micActive)
            return;
        m_micActive = false;
        callback = m_callbacks.onMicInterrupted;
    }
    log(QStringLiteral("Microphone stopped because ") + QString::fromUtf8(reason) + QStringLiteral(" — recording system audio only"));
    // Closed under the loop lock the caller already holds; the callback then runs without m_state.
    pulse.closeStream(pulse.microphone);
    if (callback)
        callback();
}

// The missing-system-audio warning (once) and the levels line every
// `levelsInterval`, for a log sent with feedback about a silent meeting.
void MeetingRecorder::logFlushDiagnostics(float systemPeak, float microphonePeak)
{
    const auto now = std::chrono::steady_clock::now();
    std::int64_t systemCalls = 0, micCalls = 0, dropped = 0;
    bool warnNoSystemAudio = false;
    bool logLevels = false;
    double silentSeconds = 0;
    {
        std::lock_guard lock(m_state);
        systemCalls = m_systemCallbacks;
        micCalls = m_micCallbacks;
        dropped = m_systemDropped;
        // Warns once per recording when no system callback has arrived noSystemAudioWarning after
        // both streams started flowing.
        if (systemCalls == 0 && !m_noSystemAudioWarned && m_flowingSince
            && now - *m_flowingSince > m_timing.noSystemAudioWarning) {
            m_noSystemAudioWarned = warnNoSystemAudio = true;
            silentSeconds = std::chrono::duration<double>(now - *m_flowingSince).count();
        }
        // The levels line is logged at most once per levelsInterval, measured from the last one.
        if (m_lastLevelsLog && now - *m_lastLevelsLog >= m_timing.levelsInterval) {
            m_lastLevelsLog = now;
            logLevels = true;
        }
    }
    if (warnNoSystemAudio)
        log(QString::asprintf("WARNING: No system audio callbacks after %.0fs — the monitor stream delivered no audio "
                              "(dropped=%lld).",
                              silentSeconds, (long long)dropped));
    if (logLevels)
        log(QString::asprintf("Audio levels — sysPeak=%.6f micPeak=%.6f sysCallbacks=%lld sysDropped=%lld micCallbacks=%lld",
                              double(systemPeak), double(microphonePeak), (long long)systemCalls, (long long)dropped,
                              (long long)micCalls));
}

void MeetingRecorder::writerLoop()
{
    std::unique_lock lock(m_state);
    while (!m_stopWriter) {
        // Wakes every flushInterval, or at once when stopRecording sets m_stopWriter and notifies.
        m_wake.wait_for(lock, m_timing.flushInterval, [this] { return m_stopWriter; });
        if (m_stopWriter)
            break;
        // m_state is released around flush, which takes it itself and calls out to the callbacks
        // and the file.
        lock.unlock();
        flush(false);
        lock.lock();
    }
}

void MeetingRecorder::flush(bool final)
{
    MeetingMixer::Flush taken;
    Callbacks callbacks;
    bool warnSilence = false;
    bool soundReturned = false;
    std::int64_t systemCallbacks = 0, micCallbacks = 0;
    std::size_t systemSamples = 0, micSamples = 0;
    {
        std::lock_guard lock(m_state);
        // The pending counts are read before take so the silence warning shows what was buffered.
        systemSamples = m_mixer.pendingSystem();
        micSamples = m_mixer.pendingMicrophone();
        taken = m_mixer.take(final);
        m_samplesMixed += std::int64_t(taken.mix.size());
        callbacks = m_callbacks;
        const auto now = std::chrono::steady_clock::now();
        // A flush whose two source peaks are both below 0.001 counts as silent; the silence must
        // last silenceWarning before the one warning.
        if (std::max(taken.systemPeak, taken.microphonePeak) < 0.001f) {
            if (!m_silenceStart)
                m_silenceStart = now;
            // Example: with 1 s flushes and a 10 s silenceWarning, the warning fires on the silent
            // flush at least 10 s after the first one, and not again until sound clears
            // m_silenceWarned.
            if (now - *m_silenceStart >= m_timing.silenceWarning && !m_silenceWarned) {
                m_silenceWarned = true;
                m_awaitingSound = true;
                warnSilence = true;
                systemCallbacks = m_systemCallbacks;
                micCallbacks = m_micCallbacks;
            }
        } else {
            m_silenceStart.reset();
            m_silenceWarned = false;
            // After a lost system stream only the other side's sound says
            // the output now followed is really heard.
            if (taken.systemPeak >= 0.001f)
                m_systemLost = false;
            // Sound is reported back only once a lost system stream has been heard again, and only
            // after a silence warning or an interruption.
            if (m_awaitingSound && !m_systemLost) {
                m_awaitingSound = false;
                soundReturned = true;
            }
        }
    }
    if (warnSilence) {
        log(QStringLiteral("WARNING: No audio detected — sysCallbacks=%1 micCallbacks=%2 sysSamples=%3 micSamples=%4")
                .arg(systemCallbacks)
                .arg(micCallbacks)
                .arg(qulonglong(systemSamples))
                .arg(qulonglong(micSamples)));
        if (callbacks.onSilenceDetected)
            callbacks.onSilenceDetected();
    }
    if (soundReturned) {
        log(QStringLiteral("Audio detected again"));
        if (callbacks.onSoundReturned)
            callbacks.onSoundReturned();
    }
    // Called on every flush, silent or not, so the no-audio warning and the levels line keep their
    // own timing.
    logFlushDiagnostics(taken.systemPeak, taken.microphonePeak);
    // A mix whose write failed goes first, so nothing is lost or reordered.
    std::vector<float> pending = std::move(m_unwritten);
    // A moved-from vector is valid but unspecified, so it is cleared before reuse.
    m_unwritten.clear();
    pending.insert(pending.end(), taken.mix.begin(), taken.mix.end());
    // An empty flush writes nothing and does not call onFlushed.
    if (pending.empty())
        return;
    if (!m_writer.append(pending)) {
        const QString error = m_writer.errorString();
        log(QStringLiteral("Write error: ") + error);
        // The whole batch is kept for the next flush, so unwritten audio accumulates until a write
        // succeeds.
        m_unwritten = std::move(pending);
        if (callbacks.onWriteError)
            callbacks.onWriteError(error);
        return;
    }
    if (callbacks.onFlushed)
        callbacks.onFlushed(m_writer.samplesWritten());
}
