/*
 * Runs one transcription job as a coroutine. It gets the audio first: URL sources are downloaded
 * through the injected MediaFetcher, and local sources are checked to be a file on disk. It then
 * prepares the language, prompt tokens and correction settings, plans the chunks and recognises
 * them one at a time. Each chunk's segments are stitched onto the earlier ones so that words
 * repeated by the chunk overlap are dropped. Grammar and dictionary correction then run over all
 * segments, followed by an optional analysis whose failure goes into the result instead of being
 * thrown. Progress reports carry the completed chunk count, which a later run reads back from
 * entry.completedChunks and entry.segments to resume.
 */
#include "transcribe/TranscriptionPipeline.h"

#include "base/WendleLog.h"
#include "base/records/LanguageCatalog.h"
#include "cloud/CancellationToken.h"
#include "models/ModelManaging.h"
#include "textproc/DictionaryCorrector.h"
#include "transcribe/AudioWork.h"
#include "transcribe/YTDLPError.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace TranscriptionPipeline {
namespace {

void log(const QString& line)
{
    WendleLog::log(QStringLiteral("TranscriptionPipeline: ") + line);
}

// Without an analytics callback no events are sent; the pipeline runs the same either way.
void capture(const Services& services, const QString& event, const QVariantMap& properties)
{
    if (services.analytics)
        services.analytics(event, properties);
}

void stageEntered(const Services& services, const QString& source, const QString& stage, double duration)
{
    capture(services, QStringLiteral("media_stage_entered"),
            {{QStringLiteral("source_type"), source},
             {QStringLiteral("stage"), stage},
             {QStringLiteral("duration_seconds"), duration}});
}

// Turns the loader's result variant into the value, or into a runtime_error carrying the
// user-facing text, so loader failures leave process as ordinary exceptions.
template <typename T>
T valueOrThrow(AudioFileLoader::Result<T> result)
{
    if (const auto* error = std::get_if<AudioFileLoader::Error>(&result))
        throw std::runtime_error(error->userText().toStdString());
    return std::move(std::get<T>(result));
}

// The recogniser's times are trusted only when they are numbers: a record
// holding anything else could not be saved.
void keepTimesFinite(QList<FileTranscriptionSegment>& segments, double fallback)
{
    // The start time is fixed before the end time, so a NaN start with fallback 30 and an infinite
    // end both become 30, giving a zero-length segment.
    for (FileTranscriptionSegment& segment : segments) {
        if (!std::isfinite(segment.startTime))
            segment.startTime = fallback;
        if (!std::isfinite(segment.endTime))
            segment.endTime = segment.startTime;
    }
}

// Lowercases the word and strips punctuation only at its ends: "Hello," gives "hello", "don't."
// gives "don't", and "..." gives an empty string.
QString normalisedWord(const QString& word)
{
    const QString lower = word.toLower();
    qsizetype begin = 0;
    qsizetype end = lower.size();
    while (begin < end && lower.at(begin).isPunct())
        ++begin;
    while (end > begin && lower.at(end - 1).isPunct())
        --end;
    return lower.mid(begin, end - begin);
}

// Splits only on plain spaces; tabs and newlines stay inside words.
QStringList wordsOf(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList normalisedNonEmpty(const QStringList& words)
{
    QStringList result;
    for (const QString& word : words) {
        const QString normalised = normalisedWord(word);
        if (!normalised.isEmpty())
            result.append(normalised);
    }
    return result;
}

// Also returns true for an empty string.
bool blankOfSpacesAndTabs(const QString& text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

}  // namespace

QString sourceType(const FileTranscriptionEntry& entry)
{
    // Every source that is not a URL counts as a local file.
    return std::holds_alternative<MediaSource::Url>(entry.source.value) ? QStringLiteral("url")
                                                                         : QStringLiteral("local_file");
}

std::optional<QString> recognitionLanguage(const QString& language)
{
    // Both "auto" and codes the catalogue does not know give no language; otherwise the
    // catalogue's whisperCode is used.
    if (language == QLatin1String("auto"))
        return std::nullopt;
    const auto info = LanguageCatalog::language(language);
    if (!info)
        return std::nullopt;
    return info->whisperCode;
}

// Takes the last five words of the previous segment and the first five of the new one, then drops
// the longest run that ends the one and starts the other. For example, "...over the lazy dog."
// followed by "lazy dog jumps" matches two words, so the new segment becomes "jumps".
QList<FileTranscriptionSegment> stitchSegments(const QList<FileTranscriptionSegment>& existing,
                                               QList<FileTranscriptionSegment> added)
{
    if (existing.isEmpty() || added.isEmpty())
        return existing + added;
    const QStringList lastWords = wordsOf(existing.last().text);
    // Normalising after slicing drops punctuation-only tokens, so either window can hold fewer
    // than five words.
    const QStringList tail = normalisedNonEmpty(lastWords.mid(std::max<qsizetype>(0, lastWords.size() - 5)));
    const QStringList firstWords = wordsOf(added.first().text);
    const QStringList head = normalisedNonEmpty(firstWords.mid(0, 5));
    if (tail.isEmpty() || head.isEmpty())
        return existing + added;

    qsizetype overlap = 0;
    // Trying the longest length first means the largest repeated run is removed, not just a
    // one-word echo.
    for (qsizetype k = std::min(tail.size(), head.size()); k >= 1; --k) {
        if (tail.mid(tail.size() - k) == head.mid(0, k)) {
            overlap = k;
            break;
        }
    }
    if (overlap == 0)
        return existing + added;

    // The loop walks the raw words and counts only those that survive normalisation, so
    // punctuation tokens inside the overlap are skipped as well. index ends just past the last
    // overlapping word.
    qsizetype taken = 0;
    qsizetype index = 0;
    while (index < firstWords.size() && taken < overlap) {
        if (!normalisedWord(firstWords.at(index)).isEmpty())
            ++taken;
        ++index;
    }
    const QString rest = firstWords.mid(index).join(QLatin1Char(' '));
    // When nothing is left, the whole first segment is dropped, its timing with it; the chunk's
    // later segments are kept unchanged.
    if (index >= firstWords.size() || blankOfSpacesAndTabs(rest)) {
        added.removeFirst();
    } else {
        // The replacement keeps the times but gets a new id, and every other field takes its
        // default value. Both text and originalText are set to the remaining words.
        FileTranscriptionSegment shortened;
        shortened.id = QUuid::createUuid();
        shortened.startTime = added.first().startTime;
        shortened.endTime = added.first().endTime;
        shortened.text = rest;
        shortened.originalText = rest;
        added.first() = shortened;
    }
    return existing + added;
}

QCoro::Task<AnalysisOutcome> runAnalysisStage(FileTranscriptionEntry entry, QList<FileTranscriptionSegment> segments,
                                              std::optional<LLMConfig> config, QString sourceType, double duration,
                                              ProgressHandler onProgress, Services services)
{
    // Returns an empty outcome without any progress or analytics when no analysis is wanted or no
    // model configuration is given.
    if (entry.profile == AnalysisProfile::None || !config)
        co_return AnalysisOutcome{};
    if (onProgress)
        onProgress(FileTranscriptionStatus{FileTranscriptionStatus::Analyzing{}}, segments, std::nullopt);
    stageEntered(services, sourceType, QStringLiteral("analyzing"), duration);
    QStringList texts;
    for (const FileTranscriptionSegment& segment : std::as_const(segments))
        texts.append(segment.text);
    // Only the texts, joined by single spaces, are sent; times and speaker ids are not.
    const QString transcript = texts.join(QLatin1Char(' '));

    std::exception_ptr failure;
    QString description;
    // Only std::exception failures are caught here; anything else still propagates out of the
    // task.
    try {
        MediaAnalysis analysis =
            co_await MediaAnalysisService::analyzeTranscript(transcript, entry.profile, sourceType, *config, services.analysis);
        AnalysisOutcome outcome;
        outcome.analysis = std::move(analysis);
        co_return outcome;
    } catch (const std::exception& error) {
        failure = std::current_exception();
        description = QString::fromUtf8(error.what());
    }
    log(QStringLiteral("analysis failed, continuing without: ") + description);
    // Without a mapper, the failure is reported as unknown for the "analysis" stage.
    const UserFacingError userError = services.userFacingError ? services.userFacingError(failure, QStringLiteral("analysis"))
                                                               : UserFacingError::unknown(QStringLiteral("analysis"));
    // Telemetry gets the mapped telemetryCode, not the raw error text that is logged above.
    capture(services, QStringLiteral("media_analysis_failed"),
            {{QStringLiteral("source_type"), sourceType},
             {QStringLiteral("profile"), rawValue(entry.profile)},
             {QStringLiteral("provider"), LLMProviders::rawValue(config->provider)},
             {QStringLiteral("model"), config->model},
             {QStringLiteral("error"), userError.telemetryCode}});
    AnalysisOutcome outcome;
    outcome.error = description;
    outcome.userError = userError;
    co_return outcome;
}

// Every argument is taken by value, so it lives in the coroutine frame across each co_await.
QCoro::Task<Result> process(FileTranscriptionEntry entry, std::optional<LLMConfig> config, PersonalDictionary dictionary,
                            RunControl control, Services services)
{
    const QString source = sourceType(entry);
    Result result;
    QString audioPath;

    // 1. The audio.
    if (const auto* url = std::get_if<MediaSource::Url>(&entry.source.value)) {
        if (control.onProgress)
            control.onProgress(FileTranscriptionStatus{FileTranscriptionStatus::Downloading{0.0}}, std::nullopt, std::nullopt);
        stageEntered(services, source, QStringLiteral("downloading"), entry.duration);
        // A missing callback is reported as a missing binary before any download starts.
        if (!services.media.ensureInstalled || !services.media.extractAudio)
            throw YTDLPError::binaryNotFound();
        if (services.media.downloadFolder.isEmpty())
            throw YTDLPError::extractionFailed(QStringLiteral("The download folder is not usable."));
        co_await services.media.ensureInstalled(control.cancel);
        // The file name comes from the entry's id, uppercased and without braces, so repeated runs
        // of the same job write to the same path.
        const QString destination = QDir(services.media.downloadFolder)
                                        .filePath(entry.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".audio"));
        const QString originalURL = url->originalURL;
        audioPath = co_await services.media.extractAudio(originalURL, destination, entry.duration, control.cancel);
        result.audioFilePath = audioPath;
    } else {
        // The path has to name a regular file; a directory or a missing path throws
        // FileNotFoundError.
        if (!entry.filePath || !QFileInfo(entry.filePath->toLocalFile()).isFile())
            throw FileNotFoundError();
        audioPath = entry.filePath->toLocalFile();
    }

    // 2–5. What every chunk and the clean-up work with.
    const std::optional<QString> language = recognitionLanguage(entry.language);
    // Without a model manager there are no prompt tokens; the chunk loop below then throws before
    // recognising anything.
    const std::optional<PromptTokens> promptTokens =
        services.models ? services.models->tokenizeDictionary(dictionary) : std::nullopt;
    const auto languageInfo = LanguageCatalog::language(entry.language);
    // Grammar correction needs both the entry's switch and a catalogue entry that supports it, so
    // a language the catalogue does not know never gets it.
    const bool grammarAllowed = entry.grammarCorrectionEnabled && languageInfo && languageInfo->supportsGrammarCorrection;
    std::optional<DictionaryCorrector::PreparedDictionary> prepared;
    // The dictionary is prepared once and reused for every segment.
    if (!dictionary.entries.isEmpty())
        prepared = DictionaryCorrector::PreparedDictionary::prepare(dictionary);

    // 6–7. The chunk plan.
    QFuture<AudioFileLoader::Result<std::vector<AudioFileLoader::ChunkBoundary>>> planning = AudioWork::planChunks(audioPath);
    const std::vector<AudioFileLoader::ChunkBoundary> plan = valueOrThrow(co_await planning);
    const qint64 chunkCount = qint64(plan.size());
    result.chunkCount = chunkCount;

    // 8. Start events.
    capture(services, QStringLiteral("media_transcription_started"),
            {{QStringLiteral("source_type"), source},
             {QStringLiteral("profile"), rawValue(entry.profile)},
             {QStringLiteral("duration_seconds"), entry.duration},
             {QStringLiteral("language"), entry.language},
             {QStringLiteral("chunk_count"), chunkCount}});
    stageEntered(services, source, QStringLiteral("processing"), entry.duration);

    // 9. Where an earlier run stopped.
    QList<FileTranscriptionSegment> stitched;
    qint64 first = 0;
    // The run resumes only when 0 < completed < chunkCount and saved segments exist. With 3 of 10
    // chunks done, the loop starts at index 3, seeded with the saved segments. Any other
    // combination starts over at chunk 0 with no segments.
    const qint64 completed = entry.completedChunks.value_or(0);
    if (completed > 0 && completed < chunkCount && !entry.segments.isEmpty()) {
        first = completed;
        stitched = entry.segments;
        log(QStringLiteral("resuming from chunk %1 with %2 seeded segments").arg(completed).arg(stitched.size()));
    }

    // 10. The chunks, strictly in order.
    for (qint64 index = first; index < chunkCount; ++index) {
        // Cancellation is checked only between chunks, so a request made during recognition takes
        // effect at the next chunk.
        if (control.isCancelled && control.isCancelled()) {
            log(QStringLiteral("cancelled during chunk %1/%2").arg(index + 1).arg(chunkCount));
            throw CancelledError();
        }
        const AudioFileLoader::ChunkBoundary boundary = plan.at(size_t(index));
        QFuture<AudioFileLoader::Result<AudioFileLoader::AudioChunk>> loading = AudioWork::loadChunk(audioPath, boundary);
        AudioFileLoader::AudioChunk chunk = valueOrThrow(co_await loading);
        if (!services.models)
            throw std::runtime_error("No transcription model is loaded");
        const double chunkStart = chunk.startTime;
        // chunkStart is passed to the recogniser and also serves as the fallback for non-finite
        // times below.
        QList<FileTranscriptionSegment> recognised =
            co_await services.models->transcribeFile(std::move(chunk.samples), language, promptTokens, chunkStart);
        keepTimesFinite(recognised, chunkStart);
        stitched = stitchSegments(stitched, std::move(recognised));
        // After index 2 of 8 chunks the status shows 3/8 = 0.375 and the completed count is 3,
        // together with all segments stitched so far.
        if (control.onProgress)
            control.onProgress(FileTranscriptionStatus{FileTranscriptionStatus::Processing{double(index + 1) / double(chunkCount)}},
                               stitched, index + 1);
    }

    // 11. Clean-up over every segment, the carried-over ones included.
    if (grammarAllowed) {
        log(QStringLiteral("applying grammar correction"));
        // Segments are corrected one at a time, each awaited in turn; empty texts are skipped.
        for (FileTranscriptionSegment& segment : stitched) {
            if (segment.text.isEmpty())
                continue;
            const QString text = segment.text;
            segment.text = co_await GrammarCorrector::correct(text, true, services.grammar);
        }
    }
    // Dictionary correction runs after grammar, so it sees and has the final say over the
    // grammar-corrected text.
    if (prepared) {
        log(QStringLiteral("applying dictionary correction"));
        for (FileTranscriptionSegment& segment : stitched) {
            const QString corrected = DictionaryCorrector::correct(segment.text, *prepared);
            if (corrected != segment.text)
                segment.text = corrected;
        }
    }

    // 12–13. Analysis and the result. A job removed or re-queued meanwhile
    // spends no language-model request on a result nobody will store.
    if (control.isCancelled && control.isCancelled()) {
        log(QStringLiteral("cancelled before analysis"));
        throw CancelledError();
    }
    // The analysis receives the corrected segments, not the raw recogniser output.
    AnalysisOutcome analysis =
        co_await runAnalysisStage(entry, stitched, config, source, entry.duration, control.onProgress, services);
    result.segments = std::move(stitched);
    result.analysis = std::move(analysis.analysis);
    result.analysisError = std::move(analysis.error);
    result.analysisUserError = std::move(analysis.userError);
    co_return result;
}

}  // namespace TranscriptionPipeline
