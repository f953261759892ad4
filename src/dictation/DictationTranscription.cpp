// The transcription and delivery half of DictationController: recognition
// raced against its time-out, the text passes, and the hand-over of the text.
#include "dictation/DictationController.h"

#include "base/WendleLog.h"
#include "dictation/ClipboardHint.h"
#include "dictation/DictationAudioStore.h"
#include "models/ModelManaging.h"
#include "textproc/records/PersonalDictionary.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <memory>

namespace {

// Reads the text as Unicode scalars so that the last character is whole even outside the Basic
// Multilingual Plane; an empty text gives false. Example: "Done." gives true and "Done" gives
// false.
bool endsWithPunctuation(const QString& text)
{
    const auto scalars = text.toUcs4();
    return !scalars.isEmpty() && QChar::isPunct(scalars.last());
}

// Walks the word boundaries and counts only those that end a word item, so the boundaries around
// spaces and punctuation are not counted. Example: "Hello, world" gives 2.
int countWords(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    int words = 0;
    while (finder.toNextBoundary() != -1) {
        if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)
            ++words;
    }
    return words;
}

// handleTranscriptionFailure compares against this text to choose a 2-second capsule; a cloud
// provider's own message gets 5 seconds instead.
const QString kTranscriptionFailed = QStringLiteral("Transcription failed");
const QString kKeptInHistory = QStringLiteral("The recording is kept in History to re-run.");
// The shortest time the capsule stays when it also says that the recording was kept.
constexpr double kKeptInHistorySeconds = 5.0;

}  // namespace

// Reuses the host's cached tokens only when promptTokensModelId_ matches the loaded model, and
// otherwise tokenizes the personal dictionary again. A successful tokenization replaces the cache
// and records the model. When tokenization yields nothing, a stale cache is cleared along with its
// model id, so the next call tries again. The empty optional is then passed on to recognition.
std::optional<QList<int>> DictationController::promptTokens()
{
    // Token ids belong to one model's vocabulary: a cache made for another
    // model is never handed to this one.
    const auto model = services_.models.loadedModelId();
    const auto cached = services_.host.cachedPromptTokens();
    if (cached && promptTokensModelId_ == model)
        return cached;
    const auto tokens = services_.models.tokenizeDictionary(services_.host.personalDictionary());
    if (tokens) {
        services_.host.setCachedPromptTokens(tokens);
        promptTokensModelId_ = model;
    } else if (cached) {
        services_.host.setCachedPromptTokens(std::nullopt);
        promptTokensModelId_.reset();
    }
    return tokens;
}

// The settled check covers a race that finished inside recogniseInto: awaiting finished after that
// would wait for a signal that was already emitted. The race is owned by this frame. activeRace_,
// a QPointer, becomes null once the race is destroyed here.
QCoro::Task<RecognitionRace::Outcome> DictationController::runRacedTranscription(std::vector<float> samples,
                                                                                 QString language)
{
    const auto tokens = promptTokens();
    auto race = std::make_unique<RecognitionRace>(options_.timings.recognitionTimeout);
    activeRace_ = race.get();
    recogniseInto(race.get(), &services_.models, std::move(samples), language, tokens, services_.cloudErrorText);
    if (!race->isSettled())
        co_await qCoro(race.get(), &RecognitionRace::finished);
    co_return race->outcome();
}

// After every await, the method stops if the controller is gone. It also stops, after only
// removing its retained clip, if a reset moved to a newer generation. The text goes through
// grammar, dictionary, format and normalize in that order, and each stage feeds the next. The
// state returns to Idle, and transcriptionRunning_ is cleared, only when the job's generation is
// still current at the end.
QCoro::Task<void> DictationController::runTranscription(Job job)
{
    QPointer<DictationController> self(this);
    const quint64 generation = job.generation;
    WendleLog::log(QStringLiteral("Transcribing..."));
    // job.samples is copied here, not moved, because the parameter is taken by value from an
    // lvalue; the job keeps its samples.
    const auto outcome = co_await runRacedTranscription(job.samples, job.language);
    if (!self)
        co_return;
    const auto abandoned = [&] {
        // Whoever moved on (a reset or an interruption) already set the state
        // and the overlay; this late end only removes what it owns.
        WendleLog::log(QStringLiteral("Transcription task was cancelled"));
        if (job.retainAudio)
            services_.clips.removeInBackground(job.entryId);
    };
    if (!isCurrent(generation)) {
        abandoned();
        co_return;
    }
    // Timed-out, cancelled and failed outcomes go to handleTranscriptionFailure, which sets Idle
    // itself; here only the running flag is cleared and the end is announced.
    if (outcome.kind != RecognitionRace::Kind::text) {
        handleTranscriptionFailure(outcome, job);
        transcriptionRunning_ = false;
        emit transcriptionEnded();
        co_return;
    }

    const QString raw = outcome.text;
    WendleLog::log(QStringLiteral("Transcription result: ") + raw);
    const QString grammarCorrected = co_await services_.passes.correctGrammar(raw, job.grammarEnabled);
    if (!self)
        co_return;
    if (!isCurrent(generation)) {
        abandoned();
        co_return;
    }
    if (grammarCorrected != raw)
        WendleLog::log(QStringLiteral("Grammar corrected: ") + grammarCorrected);

    QString dictionaryCorrected = grammarCorrected;
    const PersonalDictionary& dictionary = services_.host.personalDictionary();
    // The dictionary pass is skipped for an empty text or an empty dictionary, and its output then
    // equals its input.
    if (!grammarCorrected.isEmpty() && !dictionary.entries.isEmpty())
        dictionaryCorrected = services_.passes.correctWithDictionary(grammarCorrected, dictionary);
    if (dictionaryCorrected != grammarCorrected)
        WendleLog::log(QStringLiteral("Dictionary corrected: ") + dictionaryCorrected);

    // The note target is chosen before formatting because it picks the formatting kind. It takes
    // the focused note only while one of the app's own windows is active; otherwise the text is
    // formatted as live text for pasting.
    std::optional<QUuid> targetNote;
    if (services_.delivery.isAppActive())
        targetNote = services_.host.focusedNoteId();
    const QString formatted = co_await services_.passes.format(
        dictionaryCorrected, job.language, targetNote ? FormattingKind::note : FormattingKind::live);
    if (!self)
        co_return;
    if (!isCurrent(generation)) {
        abandoned();
        co_return;
    }
    QString finalText = formatted;
    if (services_.host.isTextNormalizationEnabled())
        finalText = services_.passes.normalize(formatted);
    if (finalText != formatted)
        WendleLog::log(QStringLiteral("Normalized: ") + finalText);

    // An empty final text can come from silence or from corrections that removed every word;
    // handleEmptyTranscription tells the two apart by the raw text.
    if (finalText.isEmpty())
        co_await handleEmptyTranscription(raw, job);
    else
        co_await handleSuccessfulTranscription(finalText, raw, grammarCorrected, targetNote, job);
    if (!self)
        co_return;
    // If a newer dictation began during delivery, it keeps its own state and running flag.
    if (isCurrent(generation)) {
        setState(DictationState::Idle);
        transcriptionRunning_ = false;
    }
    emit transcriptionEnded();
}

// A retained clip is removed because this path writes no history entry. A screenshot taken during
// the recording is still delivered on its own. Otherwise the capture is cleaned up, and the
// message depends on the raw text: empty means nothing was heard, and non-empty means the
// corrections emptied it.
QCoro::Task<void> DictationController::handleEmptyTranscription(QString originalText, Job job)
{
    if (job.retainAudio)
        services_.clips.removeInBackground(job.entryId);
    if (services_.screenshots.capture()) {
        WendleLog::log(QStringLiteral("Empty transcription but screenshot captured \u2014 pasting screenshot only"));
        co_await injectScreenshotOnly(job.generation);
        co_return;
    }
    WendleLog::log(QStringLiteral("Transcription was empty"));
    services_.screenshots.cleanupPreviousCapture();
    const QString message = originalText.isEmpty() ? QStringLiteral("No speech detected. Try speaking louder.")
                                                   : QStringLiteral("Transcription was empty after correction.");
    services_.host.setLastError(message);
    services_.overlay.showError(message, 2.0);
}

// Deactivates and clears the screenshot capture first. A cancellation only hides the overlay and
// leaves failure empty. The failure text decides what happens to a retained clip: with a failure,
// it is kept under a history entry that has no text; after a cancellation, it is deleted. The
// method ends by setting Idle.
void DictationController::handleTranscriptionFailure(const RecognitionRace::Outcome& outcome, const Job& job)
{
    services_.screenshots.deactivate();
    services_.screenshots.cleanupPreviousCapture();
    QString failure;
    switch (outcome.kind) {
    case RecognitionRace::Kind::timedOut: {
        failure = QStringLiteral("Transcription timed out. Try again.");
        WendleLog::log(QStringLiteral("Transcription TIMED OUT after %1s \u2014 resetting")
                           .arg(options_.timings.recognitionTimeout.count() / 1000.0, 0, 'f', 1));
        services_.host.setLastError(failure);
        showFailure(failure, 2.0, job.retainAudio);
        break;
    }
    case RecognitionRace::Kind::cancelled:
        WendleLog::log(QStringLiteral("Transcription cancelled"));
        services_.overlay.hide();
        break;
    case RecognitionRace::Kind::failed:
    case RecognitionRace::Kind::text: {
        WendleLog::log(QStringLiteral("Transcription FAILED: ") + outcome.text);
        // A cloud provider's own text is shown when there is one, and the generic text otherwise.
        failure = outcome.cloudText.isEmpty() ? kTranscriptionFailed : outcome.cloudText;
        services_.host.setLastError(failure);
        showFailure(failure, failure == kTranscriptionFailed ? 2.0 : 5.0, job.retainAudio);
        break;
    }
    }
    if (job.retainAudio && !failure.isEmpty()) {
        // The speech is not lost with the recognition: the clip stays, under
        // a history entry marked failed, to be transcribed again from there.
        TranscriptionEntry entry;
        entry.id = job.entryId;
        entry.modelId = services_.host.selectedModelId();
        entry.timestamp = QDateTime::currentDateTime();
        entry.durationSeconds = job.duration;
        entry.language = job.language;
        entry.failure = failure;
        services_.host.addTranscription(entry);
        WendleLog::log(QStringLiteral("Failed dictation kept in history with its audio: ")
                       + job.entryId.toString(QUuid::WithoutBraces));
    } else if (job.retainAudio) {
        services_.clips.removeInBackground(job.entryId);
    }
    setState(DictationState::Idle);
}

// Example: "Transcription failed" with the recording kept becomes "Transcription failed. The
// recording is kept in History to re-run.", shown for max(2, 5) = 5 seconds. "Transcription timed
// out. Try again." already ends in punctuation, so no dot is added.
void DictationController::showFailure(const QString& failure, double seconds, bool recordingKept)
{
    if (!recordingKept) {
        services_.overlay.showError(failure, seconds);
        return;
    }
    // The failure is not the end of the speech: the capsule says where it
    // went, and stays long enough to read both.
    const QString sentence = endsWithPunctuation(failure) ? failure : failure + u'.';
    services_.overlay.showError(sentence + u' ' + kKeptInHistory, std::max(seconds, kKeptInHistorySeconds));
}

QCoro::Task<void> DictationController::handleSuccessfulTranscription(QString finalText, QString originalText,
                                                                     QString corrected,
                                                                     std::optional<QUuid> targetNoteId, Job job)
{
    QPointer<DictationController> self(this);
    services_.overlay.hide();
    // Pasting is the default only when there is no note target; a note that refuses the append
    // falls back to pasting below.
    bool pasted = !targetNoteId;
    if (targetNoteId && services_.host.appendToNote(*targetNoteId, finalText, job.duration)) {
        WendleLog::log(QStringLiteral("Appended to note ") + targetNoteId->toString(QUuid::WithoutBraces));
        services_.screenshots.cleanupPreviousCapture();
    } else if (targetNoteId) {
        // The note was closed or deleted meanwhile: the words still go
        // somewhere the user can reach instead of disappearing.
        WendleLog::log(QStringLiteral("Target note ") + targetNoteId->toString(QUuid::WithoutBraces)
                       + QStringLiteral(" is gone \u2014 pasting instead"));
        pasted = true;
    }
    if (pasted) {
        co_await injectIntoFocusedApp(finalText, job.generation);
        if (!self)
            co_return;
    }

    // The history entry is written whether the text went to a note or was pasted, unless the
    // controller was destroyed during the paste.
    TranscriptionEntry entry;
    entry.id = job.entryId;
    entry.text = finalText;
    entry.modelId = services_.host.selectedModelId();
    entry.timestamp = QDateTime::currentDateTime();
    entry.durationSeconds = job.duration;
    entry.language = job.language;
    services_.host.addTranscription(entry);

    // Latency runs from transcriptionStartMs_ to now, in seconds, and is 0 when no start was
    // recorded. Example: a start at 1000 ms and now at 3500 ms gives 2.5.
    const double latency = transcriptionStartMs_ ? (now() - *transcriptionStartMs_) / 1000.0 : 0.0;
    const int biasCount = services_.models.lastVocabularyBiasCorrectionCount();
    services_.host.captureEvent(
        QStringLiteral("transcription_completed"),
        QVariantMap{
            {QStringLiteral("model"), services_.host.selectedModelId()},
            {QStringLiteral("duration_seconds"), job.duration},
            {QStringLiteral("latency_seconds"), latency},
            {QStringLiteral("word_count"), countWords(finalText)},
            {QStringLiteral("grammar_corrected"), job.grammarEnabled && corrected != originalText},
            {QStringLiteral("language"), job.language},
            {QStringLiteral("vocabulary_bias_corrected"), biasCount > 0},
            {QStringLiteral("vocabulary_bias_correction_count"), biasCount},
            {QStringLiteral("auto_format_enabled"), services_.host.isAutoFormatEnabled()},
        });
}

// The Injecting state is set only for the current generation, but a stale generation is still
// delivered. The screenshot is taken before the delay and handed to inject together with the text.
QCoro::Task<void> DictationController::injectIntoFocusedApp(QString text, quint64 generation)
{
    QPointer<DictationController> self(this);
    if (isCurrent(generation))
        setState(DictationState::Injecting);
    const auto screenshot = services_.screenshots.capture();
    co_await QCoro::sleepFor(options_.timings.injectionDelay);
    if (!self)
        co_return;
    // Text ending in punctuation gets a trailing space so that whatever is typed next is
    // separated: "Hi." is pasted as "Hi. ".
    const QString toPaste = endsWithPunctuation(text) ? text + QLatin1Char(' ') : text;
    const auto result = co_await services_.delivery.inject(toPaste, screenshot);
    if (!self)
        co_return;
    const auto tier = services_.delivery.frontmostAppTier();
    // The captured file is left in place for a CLI-tier app and cleaned up for the other tiers.
    if (screenshot && tier != TextDelivery::AppTier::cli)
        services_.screenshots.cleanupPreviousCapture();
    // The clipboard hint appears for 3 seconds when no text field was found, or for a
    // screenshot-only paste into a plain-text app, and never for a stale generation.
    if (isCurrent(generation)
        && (result == TextDelivery::Result::noTextField
            || (text.isEmpty() && tier == TextDelivery::AppTier::plainText))) {
        services_.overlay.showError(clipboardHint(text.isEmpty(), tier), 3.0);
    }
    WendleLog::log(text.isEmpty() ? QStringLiteral("Screenshot injected (no history entry)")
                                  : QStringLiteral("Text injected and added to history"));
}

// Delivers only the screenshot, with empty text. Idle is set here for the current generation,
// because injectIntoFocusedApp leaves the state at Injecting.
QCoro::Task<void> DictationController::injectScreenshotOnly(quint64 generation)
{
    QPointer<DictationController> self(this);
    services_.overlay.hide();
    co_await injectIntoFocusedApp(QString(), generation);
    if (self && isCurrent(generation))
        setState(DictationState::Idle);
}
