#pragma once

#include "app/UserFacingError.h"

#include <QString>

#include <exception>

// The error the user sees for a failed meeting stage or analysis request.
// `stage` is the operation word of titles and codes ("transcription",
// "summarization"): no loaded model gives the speech-settings error, an
// LLMError its carried or stalled error, anything else the unknown error.
namespace MeetingPipelineErrors {

UserFacingError userFacingError(const std::exception_ptr& error, const QString& stage);

// The meeting's own failures, which no retry of the same input mends.
UserFacingError noSpeech();
UserFacingError noTranscript();
UserFacingError audioMissing();

// The text a log line gives for the failure: an LLMError's or a carried
// UserFacingError's message, else what the exception says.
QString describe(const std::exception_ptr& error);

}  // namespace MeetingPipelineErrors
