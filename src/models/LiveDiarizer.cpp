/*
 * Speaker diarization with a Sortformer model. fetchModels installs the converted model when it is
 * missing or unreadable and hands back its path. initialise loads that path into the shared model,
 * and process decodes an audio file, runs the model and groups the frames into speakers. The model
 * pointer is swapped and read under a mutex, so cleanup can drop it while a process call finishes
 * with its own reference.
 */
#include "models/LiveDiarizer.h"

#include "base/WendleLog.h"
#include "engines/parakeet/ConvertedFile.h"
#include "engines/parakeet/EngineError.h"
#include "engines/parakeet/Sortformer.h"
#include "engines/whisper/Ops.h"
#include "engines/whisper/ThreadPool.h"
#include "models/ModelError.h"
#include "models/OffThread.h"
#include "platform/audio/MediaDecoder.h"

#include <QCoroFuture>

#include <algorithm>

namespace wp = wendle::parakeet;

namespace {

// The only models type initialise accepts: it carries the path of the converted file.
struct LiveSortformerModels : SortformerModels {
    std::string path;
};

// A file that fails to open with any std::exception counts as invalid and is installed again.
bool validModel(const std::string& path)
{
    try {
        wp::ConvertedFile::open(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The open check and the install both run on a worker, off the awaiting thread.
QFuture<OffThreadResult<bool>> installIfMissing(wp::InstallRequest request)
{
    return workOffThread([request = std::move(request)] {
        if (!validModel(request.convertedPath))
            wp::installModel(request);
    });
}

}  // namespace

LiveDiarizer::LiveDiarizer(wp::InstallRequest install, int threads) : m_install(std::move(install)), m_threads(threads) {}

QCoro::Task<std::shared_ptr<SortformerModels>> LiveDiarizer::fetchModels()
{
    // The path is copied before the install is awaited.
    const std::string path = m_install.convertedPath;
    QFuture<OffThreadResult<bool>> work = installIfMissing(m_install);
    (co_await work).take();
    auto models = std::make_shared<LiveSortformerModels>();
    models->path = path;
    std::shared_ptr<SortformerModels> result = models;
    co_return result;
}

void LiveDiarizer::initialise(std::shared_ptr<SortformerModels> models)
{
    // Models from any other SortformerModels type are refused as unavailable.
    const auto* live = dynamic_cast<const LiveSortformerModels*>(models.get());
    if (!live)
        throw ModelError(ModelError::Kind::diarizerUnavailable);
    wendle::whisper::useSingleThreadedBlas();
    auto model = wp::SortformerModel::load(live->path);
    // Loading happens outside the lock; only the swap is locked, so a concurrent process sees
    // either the old model or the new one.
    const std::lock_guard lock(m_mutex);
    m_model = std::move(model);
}

QList<DiarizedSpeaker> LiveDiarizer::process(const QString& audioFilePath)
{
    std::shared_ptr<const wp::SortformerModel> model;
    {
        // The shared_ptr is copied under the lock, so a cleanup during the run leaves this call's
        // model alive until it returns.
        const std::lock_guard lock(m_mutex);
        model = m_model;
    }
    if (!model)
        throw ModelError(ModelError::Kind::diarizerNotReady);
    const std::unique_ptr<audio::MediaDecoder> decoder = audio::MediaDecoder::open(audioFilePath);
    if (!decoder)
        throw wp::EngineError(wp::EngineError::Kind::Io, "cannot read the audio of " + audioFilePath.toStdString());
    std::vector<float> samples;
    // Every decoded block is appended, and returning true keeps the decoder reading to the end.
    const auto status = decoder->read([&](const float* data, size_t count) {
        samples.insert(samples.end(), data, data + count);
        return true;
    });
    // Only the error status throws; any other status keeps what was decoded.
    if (status == audio::MediaDecoder::ReadStatus::error)
        throw wp::EngineError(wp::EngineError::Kind::Io, "cannot decode the audio of " + audioFilePath.toStdString());
    // A pool of m_threads workers is made for each call and freed when the call returns.
    wendle::whisper::ThreadPool pool(m_threads);
    const wp::Frames activities = model->activitiesInWindows(samples, pool);
    return speakersOf(wp::speakerSegments(activities), model->frameDuration());
}

QList<DiarizedSpeaker> LiveDiarizer::speakersOf(const std::vector<std::vector<wp::SpeakerSegment>>& segments,
                                                double frameDuration)
{
    QList<DiarizedSpeaker> speakers;
    // Model slots with no segments are skipped, but index keeps the slot number, so slots 0 and 2
    // give speakers 0 and 2.
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (segments[s].empty())
            continue;
        DiarizedSpeaker speaker;
        speaker.index = int(s);
        for (const wp::SpeakerSegment& segment : segments[s]) {
            speaker.segments.append(DiarizerSegment{segment.firstFrame, segment.endFrame, float(frameDuration), true});
            // Example: if the frame duration were 0.08 s, frames 100 to 350 would add 20 s of
            // speech.
            speaker.totalSpeechSeconds += float((segment.endFrame - segment.firstFrame) * frameDuration);
        }
        speakers.append(speaker);
    }
    // Orders speakers by the start of their first listed segment; first() is only reached for
    // speakers that kept a segment. The stable sort keeps slot order on ties.
    std::stable_sort(speakers.begin(), speakers.end(), [](const DiarizedSpeaker& a, const DiarizedSpeaker& b) {
        return a.segments.first().startFrame < b.segments.first().startFrame;
    });
    // Fires only when every model slot produced a speaker.
    if (!segments.empty() && std::size_t(speakers.size()) == segments.size())
        WendleLog::log(QStringLiteral("Speaker diarization used all %1 speakers the model tells apart; "
                                      "further voices in this recording are counted as one of them")
                           .arg(segments.size()));
    return speakers;
}

void LiveDiarizer::cleanup()
{
    // Only the page's reference is dropped; a process call holding its copy runs to the end.
    const std::lock_guard lock(m_mutex);
    m_model.reset();
}
