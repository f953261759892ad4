/*
 * Maps exceptions thrown by meeting pipeline stages to the UserFacingError shown to the user and
 * to the text written in log lines. It also builds three fixed errors for meetings that cannot be
 * processed at all. userFacingError and describe both rethrow the exception_ptr so that catch
 * clauses can choose a mapping by the exception's type. The fixed errors share one helper that
 * fills in only the title, the message and the telemetry code.
 */
#include "meetings/MeetingPipelineErrors.h"

#include "app/LLMError.h"
#include "base/ErrorDescription.h"
#include "models/ModelError.h"

namespace MeetingPipelineErrors {

UserFacingError userFacingError(const std::exception_ptr& error, const QString& stage)
{
    try {
        // Rethrowing is the only way to see the dynamic type held by an exception_ptr; the first
        // catch clause that matches picks the mapping.
        std::rethrow_exception(error);
    } catch (const ModelError& modelError) {
        // A ModelError of any other kind leaves this catch without returning and falls through to
        // the unknown error at the end.
        if (modelError.kind() == ModelError::Kind::noModelLoaded) {
            UserFacingError result;
            result.title = QStringLiteral("No transcription model is loaded");
            result.message = QStringLiteral("Download a transcription model in Speech settings before recording.");
            result.action = FixAction::openSpeechSettings();
            result.telemetryCode = QStringLiteral("no_transcription_model");
            return result;
        }
    } catch (const LLMError& llmError) {
        // An actionable LLMError already carries the error to show. Any other LLMError becomes a
        // stalled error, worded with its transient reason and the caller's stage.
        if (llmError.isUserActionable())
            return *llmError.userFacingError();
        return UserFacingError::stalled(llmError.reason(), stage);
    } catch (...) {
    }
    // Reached for ModelErrors other than noModelLoaded and for every exception type not caught
    // above.
    return UserFacingError::unknown(stage);
}

namespace {

// Leaves action and every field other than these three at its default.
UserFacingError plain(const QString& title, const QString& message, const QString& code)
{
    UserFacingError error;
    error.title = title;
    error.message = message;
    error.telemetryCode = code;
    return error;
}

}  // namespace

UserFacingError noSpeech()
{
    return plain(QStringLiteral("No speech in the recording"),
                 QStringLiteral("The audio was silent. Check that the app you're recording plays sound through your "
                                "system output."),
                 QStringLiteral("no_speech_detected"));
}

UserFacingError noTranscript()
{
    return plain(QStringLiteral("No transcript to summarize"),
                 QStringLiteral("This meeting has no saved transcript. Re-transcribe the audio first."),
                 QStringLiteral("resummarize_no_transcript"));
}

UserFacingError audioMissing()
{
    return plain(QStringLiteral("Recording file is missing"),
                 QStringLiteral("This meeting was recovered from disk without its original audio. It can't be "
                                "re-processed."),
                 QStringLiteral("audio_missing"));
}

QString describe(const std::exception_ptr& error)
{
    try {
        // LLMError is caught before UserFacingError, so an LLM error's own localized description
        // wins. Everything else falls to errorDescription.
        std::rethrow_exception(error);
    } catch (const LLMError& llmError) {
        return llmError.localizedDescription();
    } catch (const UserFacingError& userError) {
        return userError.message;
    } catch (...) {
    }
    return errorDescription(error);
}

}  // namespace MeetingPipelineErrors
