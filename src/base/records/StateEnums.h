#pragma once

#include <QString>

#include <variant>

// The small enumerations the central state carries for other parts of the app.

enum class DictationState { Idle, Recording, Transcribing, Injecting };

enum class DictationMode { PushToTalk, Continuous };
QString rawValue(DictationMode mode);
// Exactly "continuous" is continuous; anything else is push-to-talk.
DictationMode dictationModeFromRaw(const QString& raw);

enum class SettingsFocus { Ai, Speech };

// What the update toast shows.
struct UpdateStatus {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Available {
        QString version;
        bool operator==(const Available&) const = default;
    };
    struct Downloading {
        double progress = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Error {
        QString message;
        bool operator==(const Error&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct Installing {
        bool operator==(const Installing&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    std::variant<None, Available, Downloading, Error, Checking, Installing, UpToDate> value;

    bool operator==(const UpdateStatus&) const = default;
};
