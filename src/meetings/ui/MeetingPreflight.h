#pragma once

#include "app/UserFacingError.h"
#include "meetings/ui/MeetingsServices.h"

#include <QPointer>
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

class AppState;

// The checks before a meeting may record, in order: a loaded speech model,
// the summary provider's key (not for the local model server), a summary
// model, the local model server, a default input, a monitor of the
// default output and room on the meetings folder's volume. The first
// failure's error, or none when all pass. The keyring, the sound server and
// the disk are asked on `threads`.
namespace MeetingPreflight {

QCoro::Task<std::optional<UserFacingError>> firstFailure(QPointer<AppState> state, const MeetingsServices* services,
                                                         QThreadPool* threads);

UserFacingError microphoneMissing();
UserFacingError systemAudioMissing();
// The error shown for a refusal of RecordingRoom::require(); none for any
// other error.
std::optional<UserFacingError> noRoomToRecord(const std::exception& error);

}  // namespace MeetingPreflight
