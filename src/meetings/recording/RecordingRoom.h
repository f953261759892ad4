#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// The room a meeting recording needs before it starts: more than
// 200,000,000 bytes free on the volume of the folder it writes into.
namespace RecordingRoom {

// The volume of a folder could not be asked how much room it has.
class Unknown : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns when the volume of `folder` has room for a recording. Throws
// MeetingRecorderError (insufficientDiskSpace) when it has too little, and
// Unknown when the folder is missing or its volume cannot be asked.
void require(const QString& folder);

// Whether `error` is one of require()'s refusals.
bool isRefusal(const std::exception& error);

}  // namespace RecordingRoom
