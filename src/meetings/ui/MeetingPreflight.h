#pragma once

#include "app/UserFacingError.h"
#include "meetings/ui/MeetingsServices.h"

#include <QPointer>

#include <QCoro/QCoroTask>

#include <optional>

class AppState;

// The checks before a meeting may record, in order: a loaded speech model,
// the summary provider's key (not for the local model server), a summary
// model, the local model server, a default input and a monitor of the
// default output. The first failure's error, or none when all pass.
namespace MeetingPreflight {

QCoro::Task<std::optional<UserFacingError>> firstFailure(QPointer<AppState> state, const MeetingsServices* services);

UserFacingError microphoneMissing();
UserFacingError systemAudioMissing();

}  // namespace MeetingPreflight
