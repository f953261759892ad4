#pragma once

#include "meetings/recording/MeetingRecorder.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the meeting screens use of the recorder; the app hands in the shared
// MeetingRecorder, tests a scripted one.
class MeetingRecording {
public:
    virtual ~MeetingRecording() = default;
    virtual void setCallbacks(MeetingRecorder::Callbacks callbacks) = 0;
    // Blocks until the capture runs (up to the set-up time-out) and throws
    // when it cannot record: called on a worker thread.
    virtual void startRecording(const QString& path) = 0;
    // The seconds recorded; a stop during a start makes the start give up.
    virtual double stopRecording() = 0;
    virtual std::optional<QDateTime> activeRecordingStartTime() const = 0;
};

// The shared recorder of the process.
class SharedMeetingRecording final : public MeetingRecording {
public:
    void setCallbacks(MeetingRecorder::Callbacks callbacks) override
    {
        MeetingRecorder::shared().setCallbacks(std::move(callbacks));
    }
    void startRecording(const QString& path) override { MeetingRecorder::shared().startRecording(path); }
    double stopRecording() override { return MeetingRecorder::shared().stopRecording(); }
    std::optional<QDateTime> activeRecordingStartTime() const override
    {
        return MeetingRecorder::shared().activeRecordingStartTime();
    }
};
