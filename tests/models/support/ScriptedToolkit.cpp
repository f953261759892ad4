/*
 * Toolkit doubles that answer from public fields a test sets and count or log each call; some
 * calls block at a Gate or Latch the test controls. The toolkit hands out its member objects
 * through shared pointers, so the test keeps a handle on the very instances the code under test
 * uses.
 */
#include "models/support/ScriptedToolkit.h"

#include <stdexcept>

namespace wendle::test {

ParakeetRecognition ScriptedRecogniser::transcribe(const AudioSamples& samples, int, const std::atomic<bool>*)
{
    {
        std::lock_guard lock(m_mutex);
        // The clip is stored before the gate wait, so heard() shows a blocked call; decoderLayers
        // and cancel are ignored.
        m_heard.push_back(samples);
    }
    if (gate)
        gate->wait();
    return reply;
}

std::vector<AudioSamples> ScriptedRecogniser::heard() const
{
    std::lock_guard lock(m_mutex);
    return m_heard;
}

QList<int> ScriptedTokenizer::encode(const QString& text) const
{
    // An exact, case-sensitive match gives an empty list, standing for a word with no tokens.
    if (silent.contains(text))
        return {};
    QList<int> ids;
    // One id per UTF-16 code unit: "ab" gives {97, 98}, and a character outside the BMP gives two
    // surrogate ids.
    for (QChar c : text)
        ids.append(c.unicode());
    return ids;
}

KeywordSpotting ScriptedSpotter::spotWithLogProbabilities(const AudioSamples&, const VocabularyContext&,
                                                          std::optional<double>)
{
    if (fails)
        throw std::runtime_error("spotting failed");
    // frames rows of four entries, each -1, plus a fixed 0.04; frames 0 yields an empty matrix.
    return KeywordSpotting{std::vector<std::vector<float>>(std::size_t(frames), std::vector<float>(4, -1.0f)), 0.04};
}

Rescoring ScriptedRescorer::rescore(const QString& text, const QList<TokenTiming>&, const KeywordSpotting&, double,
                                    double, double)
{
    ++rescorings;
    // An empty or identical replacement reports the text unchanged with 0 and false; any other
    // reports the replacement with 1 and true.
    if (rescored.isEmpty() || rescored == text)
        return Rescoring{text, 0, false};
    return Rescoring{rescored, 1, true};
}

QCoro::Task<std::shared_ptr<SortformerModels>> ScriptedDiarizer::fetchModels()
{
    ++fetches;
    // Counted before the latch, so a held fetch already shows in fetches; failFetch is read only
    // after release.
    co_await fetchLatch.pass();
    if (failFetch)
        throw std::runtime_error("model fetch failed");
    co_return std::make_shared<ScriptedSortformerModels>();
}

void ScriptedDiarizer::initialise(std::shared_ptr<SortformerModels>) { ++initialisations; }

QList<DiarizedSpeaker> ScriptedDiarizer::process(const QString&)
{
    if (processGate)
        processGate->wait();
    return timeline;
}

QCoro::Task<void> ScriptedToolkit::downloadParakeet(ParakeetVersion version, std::function<void(double)> progress)
{
    // Progress is reported synchronously before the latch, so a held download has already sent
    // every fraction.
    for (double fraction : downloadReports)
        progress(fraction);
    co_await downloadLatch.pass();
    if (failDownload)
        throw std::runtime_error("toolkit download failed: disk has no space left");
    // Only a successful download marks the version cached, so after a failure hasParakeetModels
    // stays false.
    cached.insert(version);
}

QCoro::Task<std::shared_ptr<ParakeetRecogniser>> ScriptedToolkit::loadParakeet(ParakeetVersion version, bool fromCache)
{
    // Logged before the failLoad check, so failed loads appear too.
    loads.append({version, fromCache});
    if (failLoad)
        throw std::runtime_error("toolkit load failed");
    // Marks the version cached even when fromCache is false.
    cached.insert(version);
    co_return std::shared_ptr<ParakeetRecogniser>(recogniser);  // a copy: the member stays
}

QCoro::Task<std::shared_ptr<CtcModels>> ScriptedToolkit::loadCtcModels()
{
    ++ctcLoads;
    if (failCtc)
        throw std::runtime_error("ctc download failed");
    co_return std::make_shared<ScriptedCtcModels>();
}

QCoro::Task<std::shared_ptr<CtcTokenizer>> ScriptedToolkit::loadCtcTokenizer() { co_return std::shared_ptr<CtcTokenizer>(tokenizer); }

std::shared_ptr<KeywordSpotter> ScriptedToolkit::makeKeywordSpotter(std::shared_ptr<CtcModels>, int blankTokenId)
{
    // Records the blank id and returns the same spotter on every call.
    blankTokenIdSeen = blankTokenId;
    return spotter;
}

QCoro::Task<std::shared_ptr<VocabularyRescorer>> ScriptedToolkit::makeRescorer(std::shared_ptr<KeywordSpotter>,
                                                                               VocabularyContext context)
{
    // Overwrites the shared rescorer's context, so the test sees the last context passed in.
    rescorer->context = context;
    co_return std::shared_ptr<VocabularyRescorer>(rescorer);
}

}  // namespace wendle::test
