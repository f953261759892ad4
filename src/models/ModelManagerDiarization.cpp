// Speaker diarization: who spoke when in a finished recording.
#include "base/WendleLog.h"
#include "models/ModelManager.h"
#include "models/OffThread.h"

#include <QCoroFuture>
#include <QCoroSignal>

#include <algorithm>
#include <cmath>
#include <set>

// One preparation shared by every caller that arrives while it runs.
struct DiarizerPreparation : QObject {
    Q_OBJECT
public:
    // Set before done is emitted. A caller that arrives after the emission sees it and does not
    // wait for a signal that will not come again.
    bool finished = false;
    // Holds the failure so every caller sharing this preparation rethrows the same exception.
    std::exception_ptr error;
Q_SIGNALS:
    void done();
};

namespace {

struct RawTurn {
    int speakerIndex = 0;
    double startTime = 0.0;
    double endTime = 0.0;
    // Marks a turn whose speaker fell below the speech threshold in buildTurns. Such a turn is
    // relabelled to a nearby real speaker.
    bool isGhost = false;
};

// Thrown inside the preparation when the diarizer was released or the manager destroyed while
// models were being fetched. It reaches callers like any other preparation failure.
class DiarizerCancelled : public std::runtime_error {
public:
    DiarizerCancelled() : std::runtime_error("Speaker identification was cancelled") {}
};

// Speakers with under 10% of the longest speaker's speech, or with no segments, count as ghosts.
// Example: if the longest speaker has 40 s, the threshold is 4 s, so a 2.5 s speaker is a ghost. A
// ghost turn at 10–12 s (midpoint 11) takes the index of the real turn whose midpoint is closest.
// Labels are one-based: index 0 becomes "S1".
QList<SpeakerTurn> buildTurns(const QList<DiarizedSpeaker>& speakers)
{
    float longest = 0.0f;
    for (const DiarizedSpeaker& speaker : speakers)
        longest = std::max(longest, speaker.totalSpeechSeconds);
    const float threshold = longest * 0.1f;
    std::set<int> real;
    for (const DiarizedSpeaker& speaker : speakers) {
        if (speaker.totalSpeechSeconds >= threshold && !speaker.segments.isEmpty())
            real.insert(speaker.index);
    }

    QList<RawTurn> raw;
    for (const DiarizedSpeaker& speaker : speakers) {
        for (const DiarizerSegment& segment : speaker.segments) {
            // Only finalised segments become turns. Their frame numbers are turned into seconds
            // with each segment's own frame duration.
            if (!segment.finalised)
                continue;
            const float start = float(segment.startFrame) * segment.frameDuration;
            const float end = float(segment.endFrame) * segment.frameDuration;
            raw.append(RawTurn{speaker.index, double(start), double(end), !real.count(speaker.index)});
        }
    }
    const auto byStart = [](const auto& a, const auto& b) { return a.startTime < b.startTime; };
    // The stable sort keeps turns with equal start times in speaker order.
    std::stable_sort(raw.begin(), raw.end(), byStart);

    QList<RawTurn> realTurns;
    std::copy_if(raw.cbegin(), raw.cend(), std::back_inserter(realTurns), [](const RawTurn& t) { return !t.isGhost; });
    const auto midpoint = [](const RawTurn& t) { return (t.startTime + t.endTime) * 0.5; };

    QList<SpeakerTurn> turns;
    for (const RawTurn& turn : raw) {
        int index = turn.speakerIndex;
        // When no speaker passes the threshold, ghost turns keep their own index instead of being
        // folded.
        if (turn.isGhost && !realTurns.isEmpty()) {
            const RawTurn* nearest = &realTurns.first();
            double best = std::fabs(midpoint(*nearest) - midpoint(turn));
            for (const RawTurn& candidate : realTurns) {
                const double distance = std::fabs(midpoint(candidate) - midpoint(turn));
                // The comparison is strict, so on equal distances the earlier real turn wins.
                if (distance < best) {
                    best = distance;
                    nearest = &candidate;
                }
            }
            index = nearest->speakerIndex;
        }
        turns.append(SpeakerTurn{QStringLiteral("S%1").arg(index + 1), turn.startTime, turn.endTime});
    }
    std::stable_sort(turns.begin(), turns.end(), byStart);
    return turns;
}

}  // namespace

QCoro::Task<void> ModelManager::prepareDiarizer()
{
    QPointer<ModelManager> self(this);
    // Every caller that prepares holds the diarizer until its own cleanup, so
    // one caller's cleanup never pulls it from under another. A caller whose
    // preparation fails gives its hold back here: it has nothing to clean up.
    ++m_diarizerUsers;
    // This early return still counts the caller as a user, so it must call cleanupDiarizer later
    // like every other caller.
    if (m_diarizerPrepared)
        co_return;

    // Only the first caller runs the preparation. Callers that arrive while it runs wait on the
    // same object further down.
    if (!m_diarizerPreparation) {
        auto preparation = std::make_shared<DiarizerPreparation>();
        m_diarizerPreparation = preparation;
        // A release during the fetch raises m_diarizerGeneration. A changed value after the await
        // means this preparation has been cancelled.
        const int generation = m_diarizerGeneration;
        try {
            if (!m_diarizer)
                m_diarizer = m_deps.toolkit->makeDiarizer();
            std::shared_ptr<SortformerModels> models = co_await m_diarizer->fetchModels();
            if (!self || generation != m_diarizerGeneration || !m_diarizer)
                throw DiarizerCancelled();
            m_diarizer->initialise(std::move(models));
            m_diarizerPrepared = true;
            WendleLog::log(QStringLiteral("[ModelManager] Sortformer diarizer models prepared"));
        } catch (...) {
            preparation->error = std::current_exception();
        }
        preparation->finished = true;
        // The pointer is cleared only if it still refers to this preparation, because a release
        // may already have dropped it and a newer one may have started.
        if (self && m_diarizerPreparation == preparation)
            m_diarizerPreparation.reset();
        // finished and error are set first, so every waiter sees the outcome when it resumes.
        Q_EMIT preparation->done();
        if (preparation->error) {
            // On failure, this caller gives back the hold it took above. Each waiter does the same
            // below, so the counts balance.
            if (self)
                cleanupDiarizer();
            std::rethrow_exception(preparation->error);
        }
        co_return;
    }

    // The shared_ptr keeps the preparation alive for this waiter even after m_diarizerPreparation
    // is reset.
    const std::shared_ptr<DiarizerPreparation> running = m_diarizerPreparation;
    if (!running->finished)
        co_await qCoro(running.get(), &DiarizerPreparation::done);
    if (running->error) {
        if (self)
            cleanupDiarizer();
        std::rethrow_exception(running->error);
    }
}

QCoro::Task<QList<SpeakerTurn>> ModelManager::diarize(QString audioFilePath)
{
    QPointer<ModelManager> self(this);
    // Only one diarization may run at a time. Preparation must have finished successfully first.
    if (m_diarizing)
        throw ModelError(ModelError::Kind::diarizationInProgress);
    if (!m_diarizer || !m_diarizerPrepared)
        throw ModelError(ModelError::Kind::diarizerNotReady);
    m_diarizing = true;
    // The worker gets its own reference to the diarizer; releaseUnusedDiarizer leaves the diarizer
    // alone while m_diarizing is set.
    const std::shared_ptr<SpeakerDiarizer> diarizer = m_diarizer;
    QList<DiarizedSpeaker> speakers;
    try {
        QFuture<OffThreadResult<QList<DiarizedSpeaker>>> work = diarizeOffThread(diarizer, audioFilePath);
        speakers = (co_await work).take();
    } catch (...) {
        // The failure path clears the flag and tries the release just as the success path does,
        // then rethrows.
        if (self) {
            m_diarizing = false;
            releaseUnusedDiarizer();
        }
        throw;
    }
    // Linear in the segments apart from the ghost folding; short enough for the main thread.
    QList<SpeakerTurn> turns = buildTurns(speakers);
    if (self) {
        m_diarizing = false;
        releaseUnusedDiarizer();
    }
    co_return turns;
}

void ModelManager::cleanupDiarizer()
{
    // The count never goes below zero, even when cleanup is called more often than prepare.
    if (m_diarizerUsers > 0)
        --m_diarizerUsers;
    releaseUnusedDiarizer();
}

void ModelManager::releaseUnusedDiarizer()
{
    // A running diarization keeps the diarizer; it is released when it ends.
    if (m_diarizerUsers > 0 || m_diarizing)
        return;
    ++m_diarizerGeneration;  // a preparation in flight ends as cancelled
    // Dropping the preparation lets the next prepareDiarizer start a new one instead of waiting on
    // a cancelled one.
    m_diarizerPreparation.reset();
    if (m_diarizer) {
        m_diarizer->cleanup();
        m_diarizer.reset();
    }
    // Cleared even when no diarizer existed, so diarize rejects calls until a new preparation
    // finishes.
    m_diarizerPrepared = false;
    WendleLog::log(QStringLiteral("[ModelManager] Diarizer cleaned up"));
}

#include "ModelManagerDiarization.moc"
