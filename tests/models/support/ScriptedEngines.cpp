/*
 * Test doubles for the speech-model layer. A thread-blocking Gate and a main-thread Latch let a
 * test park worker calls or coroutines at a known point. ScriptedWhisperModel,
 * ScriptedWhisperBackend and ScriptedCloud answer from fields the test sets, and they record what
 * they were asked. MemorySettings and CapturedEvents hand out callbacks that capture `this`, so
 * each must outlive whatever receives those callbacks. start and finish drive a coroutine and
 * gather its value, or its thrown message, into a shared TaskOutcome.
 */
#include "models/support/ScriptedEngines.h"

#include <QCoroSignal>

#include <cmath>

namespace wendle::test {

void Gate::open()
{
    // The flag is set under the mutex so a waiter cannot test it between the store and the notify
    // and then sleep forever; notify_all frees every parked thread at once.
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

void Gate::wait()
{
    // Counted before taking the lock, so arrivals() sees a thread the moment it reaches the gate;
    // calls made after open() still count but return at once.
    ++m_arrivals;
    std::unique_lock lock(m_mutex);
    // The predicate form rechecks m_open after spurious wakeups and skips waiting entirely once
    // the gate is open.
    m_changed.wait(lock, [this] { return m_open; });
}

QCoro::Task<void> Latch::pass()
{
    // held is read only on entry; a coroutine that finds the latch open never touches waiting.
    if (!held)
        co_return;
    ++waiting;
    // Suspends until released() is emitted; waiting tells the test how many coroutines are parked
    // here.
    co_await qCoro(this, &Latch::released);
    --waiting;
}

void Latch::release()
{
    // Cleared before the emit, so any pass() made after release, including one from a resumed
    // coroutine, goes straight through.
    held = false;
    Q_EMIT released();
}

ScriptedWhisperModel::ScriptedWhisperModel(Script script, std::optional<QString> folder)
    : m_script(std::move(script)), m_folder(std::move(folder))
{
}

QList<WhisperResult> ScriptedWhisperModel::transcribe(const AudioSamples& samples, const WhisperDecoding& decoding) const
{
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the gate wait, so a test can inspect a call while it is still blocked.
        m_decodings.append(decoding);
        // Callers label their clips by the first sample's value.
        m_labels.append(samples.empty() ? QString() : QString::number(double(samples.front())));
    }
    // Waiting happens outside the lock, so blocked calls do not stall other threads' recording or
    // decodings().
    if (gate)
        gate->wait();
    // With no script, every call answers one result in "en" with a single " hello" segment.
    return m_script ? m_script(samples, decoding) : resultOf({QStringLiteral(" hello")});
}

// The text is ignored; every input yields the same encoded value.
std::optional<QList<int>> ScriptedWhisperModel::encode(const QString&) const { return encoded; }

QList<WhisperDecoding> ScriptedWhisperModel::decodings() const
{
    std::lock_guard lock(m_mutex);
    return m_decodings;
}

QStringList ScriptedWhisperModel::callLabels() const
{
    std::lock_guard lock(m_mutex);
    return m_labels;
}

QList<WhisperResult> resultOf(const QStringList& segmentTexts, const QString& language)
{
    WhisperResult result;
    result.language = language;
    // Segments sit end to end, one second each: {"a","b"} gives a at 0–1 and b at 1–2, both with
    // the fixed 0.1 and -0.3.
    double start = 0.0;
    for (const QString& text : segmentTexts) {
        result.segments.append(WhisperSegment{text, start, start + 1.0, 0.1, -0.3});
        start += 1.0;
    }
    return {result};
}

QCoro::Task<std::shared_ptr<const WhisperModel>> ScriptedWhisperBackend::create(WhisperCreateRequest request)
{
    // Logged before the latch, so a held create() is already visible in requests.
    requests.append(request);
    co_await latch.pass();
    // An empty queue throws a network-kind failure rather than returning null.
    if (outcomes.empty())
        throw WhisperFailure(WhisperFailure::Kind::network, QStringLiteral("no scripted outcome"));
    CreateOutcome outcome = outcomes.front();
    outcomes.pop_front();
    // A set failure wins over any model in the same outcome.
    if (outcome.failure)
        throw *outcome.failure;
    co_return outcome.model;
}

std::exception_ptr ScriptedCloud::missingKeyError(const QString& providerName) const
{
    return std::make_exception_ptr(
        std::runtime_error((providerName + QStringLiteral(" API key is missing. Add it in Settings > Speech.")).toStdString()));
}

QCoro::Task<void> ScriptedCloud::requireStoredKey(CloudTranscriptionProvider provider, QString providerName)
{
    // Rethrows missingKeyError's exception, so the message reads "<name> API key is missing. …"
    // when the task is awaited.
    if (!keys.contains(provider))
        std::rethrow_exception(missingKeyError(providerName));
    co_return;
}

QCoro::Task<QString> ScriptedCloud::transcribe(AudioSamples, QString modelId, std::optional<QString>, RecognitionCancel)
{
    // Only the model id is logged; audio, language and cancel are ignored.
    calls.append(modelId);
    co_return QString(reply);  // a copy: the member stays
}

SettingsAccess MemorySettings::access()
{
    // Both lambdas capture this; a missing key reads as an invalid QVariant, and a write replaces
    // any earlier value.
    return SettingsAccess{[this](const QString& key) { return values.value(key); },
                          [this](const QString& key, const QVariant& value) { values.insert(key, value); }};
}

AnalyticsCapture CapturedEvents::sink()
{
    return [this](const QString& event, const QVariantMap& properties) { events.append({event, properties}); };
}

QList<QVariantMap> CapturedEvents::named(const QString& event) const
{
    QList<QVariantMap> found;
    // Keeps capture order, so repeated events come back in the order they were emitted.
    for (const auto& [name, properties] : events) {
        if (name == event)
            found.append(properties);
    }
    return found;
}

ModelManagerTiming fastTiming()
{
    ModelManagerTiming timing;
    // Only the three wait steps change; every other timing keeps its default.
    timing.liveWaitStep = std::chrono::milliseconds(1);
    timing.chunkWaitStep = std::chrono::milliseconds(1);
    timing.releaseWaitStep = std::chrono::milliseconds(1);
    return timing;
}

std::shared_ptr<TaskOutcome<Done>> start(QCoro::Task<void> task)
{
    auto outcome = std::make_shared<TaskOutcome<Done>>();
    // The lambda captures nothing and takes task and outcome as parameters, so they live in the
    // coroutine frame after this temporary lambda is gone.
    [](QCoro::Task<void> task, std::shared_ptr<TaskOutcome<Done>> outcome) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            // Done{} stands in for a value, because a void task has none.
            outcome->value = Done{};
        } catch (const std::exception& e) {
            outcome->error = QString::fromUtf8(e.what());
        }
        // Set on both the success and the caught-error path; exceptions not derived from
        // std::exception are not caught here.
        outcome->finished = true;
    }(std::move(task), outcome);
    return outcome;
}

TaskOutcome<Done> finish(QCoro::Task<void> task)
{
    auto outcome = start(std::move(task));
    // A timeout fails the test, but the outcome is still returned, possibly with finished false.
    EXPECT_TRUE(waitUntil([&] { return outcome->finished; }));
    return *outcome;
}

AudioSamples speechLike(std::size_t samples, float level)
{
    // samples must be at least 1, because audio[0] is written below.
    AudioSamples audio(samples);
    for (std::size_t i = 0; i < samples; ++i)
        audio[i] = level * float(std::sin(double(i) * 0.05));
    // sin(0) is 0, which would label every clip "0"; writing level here gives, e.g., "0.1" in
    // callLabels().
    audio[0] = level;  // a label the scripted model can report
    return audio;
}

}  // namespace wendle::test
