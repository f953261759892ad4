#pragma once

#include <QString>

// Whether a speech model is ready for dictation and, if not, why. Held by the
// central state and never persisted; the banner redraws when it changes.
class ModelSetupState {
public:
    enum class Kind {
        idle,
        downloading,
        loading,
        ready,
        failed,
    };

    ModelSetupState() = default;

    static ModelSetupState idle() { return ModelSetupState(Kind::idle); }
    static ModelSetupState downloading(double progress);
    static ModelSetupState loading() { return ModelSetupState(Kind::loading); }
    static ModelSetupState ready() { return ModelSetupState(Kind::ready); }
    static ModelSetupState failed(const QString& message);
    // A failure while no model is on this computer yet: there was nothing to
    // load, only a download of `modelId` that did not succeed (`message` says why).
    static ModelSetupState failedWithNoModelDownloaded(const QString& message, const QString& modelId = {});
    // A failure because the chosen cloud model's provider has no API key
    // stored (`message` names the provider): nothing to retry until the user
    // adds it.
    static ModelSetupState failedForMissingKey(const QString& message);

    Kind kind() const { return m_kind; }
    // The fraction done while downloading; 0 for every other case.
    double progress() const { return m_progress; }
    // The user text of a failure; empty for every other case.
    const QString& message() const { return m_message; }
    // A failure with no model on this computer (failedWithNoModelDownloaded).
    bool hasNoModelDownloaded() const { return m_noModelDownloaded; }
    // The model whose download failed (failedWithNoModelDownloaded); empty when not said.
    const QString& failedDownloadModelId() const { return m_failedDownloadModelId; }
    // A failure for a missing API key (failedForMissingKey).
    bool isMissingKey() const { return m_missingKey; }
    // The same failure, caused by the file at `path` that the message asks
    // the user to remove: once it is gone, the failure no longer holds.
    ModelSetupState blockedByFile(const QString& path) const;
    // That file; empty when the failure names none.
    const QString& blockingFile() const { return m_blockingFile; }

    // Case by case: a NaN progress equals nothing, payload-free cases only themselves.
    friend bool operator==(const ModelSetupState& a, const ModelSetupState& b);

private:
    explicit ModelSetupState(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::idle;
    double m_progress = 0.0;
    QString m_message;
    bool m_noModelDownloaded = false;
    bool m_missingKey = false;
    QString m_failedDownloadModelId;
    QString m_blockingFile;
};
