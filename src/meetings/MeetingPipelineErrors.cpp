#include "meetings/MeetingPipelineErrors.h"

#include "app/LLMError.h"
#include "app/ErrorDescription.h"
#include "models/ModelError.h"

namespace MeetingPipelineErrors {

UserFacingError userFacingError(const std::exception_ptr& error, const QString& stage)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelError& modelError) {
        if (modelError.kind() == ModelError::Kind::noModelLoaded) {
            UserFacingError result;
            result.title = QStringLiteral("No transcription model is loaded");
            result.message = QStringLiteral("Download a transcription model in Speech settings before recording.");
            result.action = FixAction::openSpeechSettings();
            result.telemetryCode = QStringLiteral("no_transcription_model");
            return result;
        }
    } catch (const LLMError& llmError) {
        if (llmError.isUserActionable())
            return *llmError.userFacingError();
        return UserFacingError::stalled(llmError.reason(), stage);
    } catch (...) {
    }
    return UserFacingError::unknown(stage);
}

QString describe(const std::exception_ptr& error)
{
    try {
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
