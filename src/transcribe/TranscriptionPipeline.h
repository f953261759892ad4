#pragma once

#include "app/UserFacingError.h"
#include "textproc/GrammarCorrector.h"
#include "textproc/records/PersonalDictionary.h"
#include "transcribe/LLMConfig.h"
#include "transcribe/MediaAnalysisService.h"
#include "transcribe/records/FileTranscriptionEntry.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class CancellationToken;
class ModelManaging;

// Turns one file transcription job into cleaned-up timed segments and, when
// the job asks for one, an analysis. Recognises the audio chunk by chunk,
// reporting each finished chunk so an interrupted job resumes after it.
namespace TranscriptionPipeline {

// The job's audio is not where the entry says.
class FileNotFoundError : public std::runtime_error {
public:
    FileNotFoundError() : std::runtime_error("Audio file not found on disk.") {}
};

// The job was removed or put back into the queue while it ran. Not a failure
// to report.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("The operation was cancelled.") {}
};

struct Result {
    QList<FileTranscriptionSegment> segments;
    std::optional<MediaAnalysis> analysis;
    std::optional<QString> analysisError;
    std::optional<UserFacingError> analysisUserError;
    std::optional<QString> audioFilePath;  // the downloaded audio of a URL job
    qint64 chunkCount = 0;
    std::optional<qint64> speakerCount;
};

// status, the stitched segments so far (when given), completed chunks (when given)
using ProgressHandler = std::function<void(const FileTranscriptionStatus&, const std::optional<QList<FileTranscriptionSegment>>&,
                                           std::optional<qint64>)>;
// True when the job must stop; asked before every chunk.
using CancellationCheck = std::function<bool()>;

// Fetches the audio of a media address: installs the download tools when
// needed, then extracts the audio to `destination` and returns the file.
struct MediaFetcher {
    std::function<QCoro::Task<void>(std::shared_ptr<CancellationToken>)> ensureInstalled;
    std::function<QCoro::Task<QString>(QString url, QString destination, double mediaDuration,
                                       std::shared_ptr<CancellationToken>)>
        extractAudio;
    QString downloadFolder;
};

struct Services {
    ModelManaging* models = nullptr;
    MediaFetcher media;
    MediaAnalysisService::Context analysis;
    // The user-facing form of an analysis failure for the stage name.
    std::function<UserFacingError(std::exception_ptr, QString stage)> userFacingError;
    TranscriptionAnalytics analytics;
    GrammarCorrector::Options grammar;
};

struct RunControl {
    CancellationCheck isCancelled;
    ProgressHandler onProgress;
    // Stops a running download when the job is removed or re-queued.
    std::shared_ptr<CancellationToken> cancel;
};

QString sourceType(const FileTranscriptionEntry& entry);

// Throws FileNotFoundError, CancelledError, the audio loader's, the media
// fetcher's and the recogniser's errors. An analysis failure is not one.
QCoro::Task<Result> process(FileTranscriptionEntry entry, std::optional<LLMConfig> config, PersonalDictionary dictionary,
                            RunControl control, Services services);

// The segments of a new chunk after those so far, without the words the
// chunk overlap repeated at the start of its first segment.
QList<FileTranscriptionSegment> stitchSegments(const QList<FileTranscriptionSegment>& existing,
                                               QList<FileTranscriptionSegment> added);

struct AnalysisOutcome {
    std::optional<MediaAnalysis> analysis;
    std::optional<QString> error;
    std::optional<UserFacingError> userError;
};

// Never throws: a failed analysis comes back as its texts.
QCoro::Task<AnalysisOutcome> runAnalysisStage(FileTranscriptionEntry entry, QList<FileTranscriptionSegment> segments,
                                              std::optional<LLMConfig> config, QString sourceType, double duration,
                                              ProgressHandler onProgress, Services services);

// The recogniser's language for an entry's language text: none for "auto"
// and for codes the catalogue does not know.
std::optional<QString> recognitionLanguage(const QString& language);

}  // namespace TranscriptionPipeline
