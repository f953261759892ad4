#pragma once

#include "models/ModelManaging.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What the Parakeet recogniser, the vocabulary biasing and the speaker
// diarizer call of the on-device speech toolkit. Every call may throw an
// error derived from std::exception, which the callers pass on unchanged.
// Blocking calls are made off the main thread.

enum class ParakeetVersion { tdt06bV2, tdt06bV3, tdtCtc110m };
QString toolkitName(ParakeetVersion version);

// --- Parakeet recognition -----------------------------------------------------

struct TokenTiming {
    QString token;
    int tokenId = 0;
    double startTime = 0.0;
    double endTime = 0.0;
    float confidence = 0.0f;
};

struct ParakeetRecognition {
    QString text;
    std::optional<QList<TokenTiming>> tokenTimings;
};

// A recogniser with its model bundle loaded. It serialises its own work.
class ParakeetRecogniser {
public:
    virtual ~ParakeetRecogniser() = default;
    virtual int decoderLayerCount() const = 0;
    // Recognises with a fresh decoder state made for `decoderLayers` and no
    // language hint. Blocking. Once `cancel` (may be null) is raised, it stops
    // at its next step and throws.
    virtual ParakeetRecognition transcribe(const AudioSamples& samples, int decoderLayers,
                                           const std::atomic<bool>* cancel) = 0;
    // Frees the recogniser's resources.
    virtual void cleanup() = 0;
};

// --- Vocabulary biasing -------------------------------------------------------

struct VocabularyTerm {
    QString text;
    std::optional<QStringList> aliases;
    QList<int> ctcTokenIds;

    friend bool operator==(const VocabularyTerm&, const VocabularyTerm&) = default;
};

struct VocabularyContext {
    QList<VocabularyTerm> terms;
    double alpha = 0.5;
    double minCtcScore = -12.0;
    double minSimilarity = 0.52;
    double minCombinedConfidence = 0.54;
    int minTermLength = 3;
};

struct CtcModels {
    virtual ~CtcModels() = default;
};

class CtcTokenizer {
public:
    virtual ~CtcTokenizer() = default;
    virtual QList<int> encode(const QString& text) const = 0;
};

struct KeywordSpotting {
    std::vector<std::vector<float>> logProbabilities;  // one row per frame
    double frameDuration = 0.0;
};

class KeywordSpotter {
public:
    virtual ~KeywordSpotter() = default;
    // Blocking; throws.
    virtual KeywordSpotting spotWithLogProbabilities(const AudioSamples& samples, const VocabularyContext& context,
                                                     std::optional<double> minimumScore) = 0;
};

struct Rescoring {
    QString text;
    int replacementCount = 0;
    bool changed = false;
};

class VocabularyRescorer {
public:
    virtual ~VocabularyRescorer() = default;
    virtual Rescoring rescore(const QString& text, const QList<TokenTiming>& timings, const KeywordSpotting& spotting,
                              double biasWeight, double timeMargin, double minimumSimilarity) = 0;
};

// --- Speaker diarization ------------------------------------------------------

struct DiarizerSegment {
    int startFrame = 0;
    int endFrame = 0;
    float frameDuration = 0.0f;
    bool finalised = true;
};

struct DiarizedSpeaker {
    int index = 0;
    float totalSpeechSeconds = 0.0f;
    QList<DiarizerSegment> segments;
};

struct SortformerModels {
    virtual ~SortformerModels() = default;
};

class SpeakerDiarizer {
public:
    virtual ~SpeakerDiarizer() = default;
    virtual QCoro::Task<std::shared_ptr<SortformerModels>> fetchModels() = 0;
    virtual void initialise(std::shared_ptr<SortformerModels> models) = 0;
    // The whole file in one call, finalised at the end; speakers in the
    // timeline's order. Blocking; throws.
    virtual QList<DiarizedSpeaker> process(const QString& audioFilePath) = 0;
    virtual void cleanup() = 0;
};

// --- The toolkit --------------------------------------------------------------

class SpeechToolkit {
public:
    virtual ~SpeechToolkit() = default;

    // Whether the version's int8-encoder files are in the default cache folder.
    virtual bool hasParakeetModels(ParakeetVersion version) const = 0;
    // Fetches the version's files, reporting 0..1 from any thread.
    virtual QCoro::Task<void> downloadParakeet(ParakeetVersion version, std::function<void(double)> progress) = 0;
    // Loads the version's bundle from the cache (fetching it first when
    // `fromCache` is false) into a new recogniser.
    virtual QCoro::Task<std::shared_ptr<ParakeetRecogniser>> loadParakeet(ParakeetVersion version, bool fromCache) = 0;

    // The 110M CTC model, fetched into its cache folder when missing.
    virtual QCoro::Task<std::shared_ptr<CtcModels>> loadCtcModels() = 0;
    // The CTC tokenizer from the 110M model's cache folder.
    virtual QCoro::Task<std::shared_ptr<CtcTokenizer>> loadCtcTokenizer() = 0;
    virtual std::shared_ptr<KeywordSpotter> makeKeywordSpotter(std::shared_ptr<CtcModels> models, int blankTokenId) = 0;
    virtual QCoro::Task<std::shared_ptr<VocabularyRescorer>> makeRescorer(std::shared_ptr<KeywordSpotter> spotter,
                                                                          VocabularyContext context) = 0;

    virtual std::shared_ptr<SpeakerDiarizer> makeDiarizer() = 0;
};
