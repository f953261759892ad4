/*
 * Before a recording starts, this checks that the volume of the target folder can report its free
 * space and has more than 200,000,000 bytes free. It also lets callers tell those two refusals
 * apart from other start failures.
 */
#include "meetings/recording/RecordingRoom.h"

#include "meetings/recording/MeetingRecorderError.h"

#include <QStorageInfo>

namespace RecordingRoom {

namespace {

constexpr qint64 kMinimumFreeBytes = 200'000'000;

}  // namespace

void require(const QString& folder)
{
    const QStorageInfo storage(folder);
    // A query that fails says nothing about the free space.
    if (!storage.isValid() || !storage.isReady())
        throw Unknown(("Couldn't read the free disk space of " + folder + " (missing or unreadable folder)").toStdString());
    // Exactly 200,000,000 bytes free still refuses, because the room must be strictly greater.
    if (storage.bytesAvailable() <= kMinimumFreeBytes)
        throw MeetingRecorderError(MeetingRecorderError::Kind::insufficientDiskSpace);
}

bool isRefusal(const std::exception& error)
{
    if (dynamic_cast<const Unknown*>(&error))
        return true;
    const auto* recorderError = dynamic_cast<const MeetingRecorderError*>(&error);
    return recorderError && recorderError->kind() == MeetingRecorderError::Kind::insufficientDiskSpace;
}

}  // namespace RecordingRoom
