/*
 * Declarations of the toolkit doubles, whose public fields are the script a test edits before a
 * call and the record it reads afterwards. ScriptedToolkit creates one recogniser, tokenizer,
 * spotter, rescorer and diarizer at construction, and its factory methods return those same
 * objects. Setting toolkit.recogniser->reply, for example, changes what every loaded recogniser
 * answers. The fields that worker threads reach are atomic or guarded by a mutex: the recogniser's
 * clip log, cleanedUp and rescorings. The rest are plain.
 */
#pragma once

#include "models/SpeechToolkit.h"
#include "models/support/ScriptedEngines.h"

#include <QSet>

#include <mutex>

namespace wendle::test {

class ScriptedRecogniser : public ParakeetRecogniser {
public:
    // A fixed 2, whatever model is loaded.
    int decoderLayerCount() const override { return 2; }
    ParakeetRecognition transcribe(const AudioSamples& samples, int decoderLayers,
                                   const std::atomic<bool>* cancel) override;
    void cleanup() override { cleanedUp = true; }

    // Default text with a leading space and trailing newline; no second value.
    ParakeetRecognition reply{QStringLiteral(" hello there\n"), std::nullopt};
    // Null means transcribe answers at once.
    std::shared_ptr<Gate> gate;
    std::atomic<bool> cleanedUp{false};

    // A copy of every clip received, in call order.
    std::vector<AudioSamples> heard() const;

private:
    mutable std::mutex m_mutex;
    std::vector<AudioSamples> m_heard;
};

// Empty subclasses that give the scripted factories concrete objects to return.
struct ScriptedCtcModels : CtcModels {};
struct ScriptedSortformerModels : SortformerModels {};

class ScriptedTokenizer : public CtcTokenizer {
public:
    // A word's tokens are its letters' codes; words in `silent` give none.
    QList<int> encode(const QString& text) const override;
    // Matched against the whole text passed to encode, case-sensitively.
    QSet<QString> silent;
};

class ScriptedSpotter : public KeywordSpotter {
public:
    KeywordSpotting spotWithLogProbabilities(const AudioSamples& samples, const VocabularyContext& context,
                                             std::optional<double> minimumScore) override;
    // When true, spotting throws std::runtime_error.
    bool fails = false;
    // Row count of the spotting matrix.
    int frames = 10;
};

class ScriptedRescorer : public VocabularyRescorer {
public:
    Rescoring rescore(const QString& text, const QList<TokenTiming>& timings, const KeywordSpotting& spotting,
                      double biasWeight, double timeMargin, double minimumSimilarity) override;
    // A value equal to the input text also counts as unchanged.
    QString rescored;  // empty: unchanged
    VocabularyContext context;
    // Incremented on every rescore call, even one that changes nothing.
    std::atomic<int> rescorings{0};
};

class ScriptedDiarizer : public SpeakerDiarizer {
public:
    QCoro::Task<std::shared_ptr<SortformerModels>> fetchModels() override;
    void initialise(std::shared_ptr<SortformerModels> models) override;
    QList<DiarizedSpeaker> process(const QString& audioFilePath) override;
    void cleanup() override { ++cleanups; }

    // Returned for any audio path.
    QList<DiarizedSpeaker> timeline;
    // Null means process returns at once.
    std::shared_ptr<Gate> processGate;
    // Checked only after fetchLatch lets the fetch through.
    bool failFetch = false;
    int fetches = 0;
    int initialisations = 0;
    int cleanups = 0;
    // Holds fetchModels() while set.
    Latch fetchLatch;
};

class ScriptedToolkit : public SpeechToolkit {
public:
    // cached fills on a successful download or load, or a test can fill it directly.
    bool hasParakeetModels(ParakeetVersion version) const override { return cached.contains(version); }
    QCoro::Task<void> downloadParakeet(ParakeetVersion version, std::function<void(double)> progress) override;
    QCoro::Task<std::shared_ptr<ParakeetRecogniser>> loadParakeet(ParakeetVersion version, bool fromCache) override;
    QCoro::Task<std::shared_ptr<CtcModels>> loadCtcModels() override;
    QCoro::Task<std::shared_ptr<CtcTokenizer>> loadCtcTokenizer() override;
    std::shared_ptr<KeywordSpotter> makeKeywordSpotter(std::shared_ptr<CtcModels> models, int blankTokenId) override;
    QCoro::Task<std::shared_ptr<VocabularyRescorer>> makeRescorer(std::shared_ptr<KeywordSpotter> spotter,
                                                                  VocabularyContext context) override;
    // Every call returns the same diarizer instance.
    std::shared_ptr<SpeakerDiarizer> makeDiarizer() override { return diarizer; }

    QSet<ParakeetVersion> cached;
    std::shared_ptr<ScriptedRecogniser> recogniser = std::make_shared<ScriptedRecogniser>();
    std::shared_ptr<ScriptedTokenizer> tokenizer = std::make_shared<ScriptedTokenizer>();
    std::shared_ptr<ScriptedSpotter> spotter = std::make_shared<ScriptedSpotter>();
    std::shared_ptr<ScriptedRescorer> rescorer = std::make_shared<ScriptedRescorer>();
    std::shared_ptr<ScriptedDiarizer> diarizer = std::make_shared<ScriptedDiarizer>();
    // Reported in order before downloadLatch; an empty list reports nothing.
    QList<double> downloadReports{0.25, 0.5};
    bool failDownload = false;
    // Holds downloadParakeet() after its progress reports while set.
    Latch downloadLatch;
    // When true, loadParakeet throws before marking anything cached.
    bool failLoad = false;
    // When true, loadCtcModels throws after counting the call.
    bool failCtc = false;
    int ctcLoads = 0;
    // Stays -1 until makeKeywordSpotter is called.
    int blankTokenIdSeen = -1;
    // One entry per loadParakeet call, including failed ones.
    QList<QPair<ParakeetVersion, bool>> loads;  // version, from cache
};

}  // namespace wendle::test
