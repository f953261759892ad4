/*
 * Runs the checks before a meeting records, one after another, and stops at the first that fails,
 * giving its user-facing error. The stored key, the audio devices and the free disk space are
 * asked on the given thread pool and awaited, and the local model server through LLMClient's own
 * coroutine. After each wait the AppState pointer is checked again, and a vanished state ends the
 * run with no error. noRoomToRecord is also used when the recorder's own start fails.
 */
#include "meetings/ui/MeetingPreflight.h"

#include "app/AppState.h"
#include "app/LLMError.h"
#include "meetings/SummarizationService.h"
#include "meetings/recording/RecordingRoom.h"
#include "platform/desktop/SoundSettings.h"

#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace MeetingPreflight {

namespace {

QFuture<MeetingAudioDevices> devicesOffThread(QThreadPool* threads, std::function<MeetingAudioDevices()> ask)
{
    return QtConcurrent::run(threads, [ask] { return ask(); });
}

// The refusal of the volume the meeting folders are made on, if it has too
// little room.
QFuture<std::optional<UserFacingError>> roomOffThread(QThreadPool* threads, QString folder)
{
    // require() throws when the volume can't take a recording. An exception that noRoomToRecord
    // does not see as a refusal also gives nullopt here, so the check passes.
    return QtConcurrent::run(threads, [folder]() -> std::optional<UserFacingError> {
        try {
            RecordingRoom::require(folder);
        } catch (const std::exception& error) {
            return noRoomToRecord(error);
        }
        return std::nullopt;
    });
}

// The local server's own check; its failure as the error the alert shows.
QCoro::Task<std::optional<UserFacingError>> ollamaFailure(QString host, QString model, LLMContext context)
{
    try {
        QCoro::Task<void> checking = LLMClient::preflightIfNeeded(LLMProvider::ollama, host, model, context);
        co_await std::move(checking);
    } catch (const LLMError& error) {
        if (error.isUserActionable())
            co_return *error.userFacingError();
        co_return UserFacingError::stalled(error.reason(), QStringLiteral("Ollama preflight"));
    } catch (...) {
        co_return UserFacingError::ollamaNotRunning(host);
    }
    co_return std::nullopt;
}

}  // namespace

UserFacingError microphoneMissing()
{
    UserFacingError error;
    error.title = QStringLiteral("Microphone access is required");
    error.message = QStringLiteral(
        "Wendle can't find a microphone. Connect one or choose a default input in your sound settings, then try again.");
    error.telemetryCode = QStringLiteral("mic_permission_denied");
    // The fix button is offered only where the sound settings can be opened; otherwise the error
    // has no action.
    if (SoundSettings::available())
        error.action = FixAction::openSoundSettings();
    return error;
}

UserFacingError systemAudioMissing()
{
    UserFacingError error;
    error.title = QStringLiteral("No monitor of the default output");
    error.message = QStringLiteral(
        "Wendle records the computer's sound from the monitor of the default output, and the sound server offers "
        "none. Choose a default output device in your sound settings, then try again.");
    error.telemetryCode = QStringLiteral("screen_recording_permission_denied");
    if (SoundSettings::available())
        error.action = FixAction::openSoundSettings();
    return error;
}

std::optional<UserFacingError> noRoomToRecord(const std::exception& error)
{
    if (!RecordingRoom::isRefusal(error))
        return std::nullopt;
    // An Unknown refusal gets the "couldn't check" title and any other refusal the "not enough"
    // one; both show the exception's own text.
    const bool unknown = dynamic_cast<const RecordingRoom::Unknown*>(&error) != nullptr;
    UserFacingError refusal;
    refusal.title = unknown ? QStringLiteral("Couldn't check the free disk space")
                            : QStringLiteral("Not enough disk space");
    refusal.message = QString::fromUtf8(error.what());
    refusal.telemetryCode = QStringLiteral("insufficient_disk_space");
    return refusal;
}

QCoro::Task<std::optional<UserFacingError>> firstFailure(QPointer<AppState> state, const MeetingsServices* services,
                                                         QThreadPool* threads)
{
    if (!state)
        co_return std::nullopt;
    if (!state->loadedModelId())
        co_return UserFacingError::noTranscriptionModel(state->modelSetupState());
    // A raw value that names no known provider counts as OpenAI.
    const LLMProvider provider = LLMProviders::fromRawValue(state->summarizationProvider()).value_or(LLMProvider::openai);
    if (provider != LLMProvider::ollama) {
        // keyPresence may answer yes, no or unknown. Only an unknown answer, or no keyPresence at
        // all, makes the keyring read on threads. Without readKey, an unknown stays unknown and
        // counts as no key below.
        std::optional<bool> present = services->keyPresence ? services->keyPresence(provider) : std::nullopt;
        if (!present && services->readKey) {
            QFuture<ProviderCredentialStore::KeyRead> reading = QtConcurrent::run(threads, services->readKey, provider);
            const ProviderCredentialStore::KeyRead read = co_await reading;
            if (!state)
                co_return std::nullopt;
            // A key the keyring kept back may well be stored: not one to add.
            if (!read.answered)
                co_return UserFacingError::keyUnanswered(provider);
            // A key of only spaces counts as absent: "  " trims to empty, so present is false.
            present = !read.key.value_or(QString()).trimmed().isEmpty();
        }
        if (!present.value_or(false))
            co_return UserFacingError::missingAPIKey(provider);
    }
    const QString model = state->summarizationModel().trimmed();
    if (model.isEmpty())
        co_return UserFacingError::modelNotAvailable(QStringLiteral("(none selected)"), provider);
    if (provider == LLMProvider::ollama) {
        const QString host = state->ollamaHost();
        QCoro::Task<std::optional<UserFacingError>> checking = ollamaFailure(host, model, services->llm);
        const std::optional<UserFacingError> failure = co_await std::move(checking);
        if (!state)
            co_return std::nullopt;
        if (failure)
            co_return failure;
    }
    // Without an audioDevices service both device checks are skipped.
    if (services->audioDevices) {
        QFuture<MeetingAudioDevices> asking = devicesOffThread(threads, services->audioDevices);
        const MeetingAudioDevices devices = co_await asking;
        if (!state)
            co_return std::nullopt;
        // The input is checked first, so with neither device the microphone error wins.
        if (!devices.defaultSource)
            co_return microphoneMissing();
        if (!devices.defaultSinkMonitor)
            co_return systemAudioMissing();
    }
    // The disk check comes last, and its result, error or none, is the final answer.
    QFuture<std::optional<UserFacingError>> measuring = roomOffThread(threads, AppState::meetingsDirectory());
    const std::optional<UserFacingError> noRoom = co_await measuring;
    if (!state)
        co_return std::nullopt;
    co_return noRoom;
}

}  // namespace MeetingPreflight
