#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The model manager's own failure. Errors of the engines, the toolkit and the
// cloud client pass through unchanged; every error thrown by the speech-model
// services derives from std::exception and its what() is the user text.
class ModelError : public std::exception {
public:
    enum class Kind {
        unknownModel,
        noModelLoaded,
        downloadFailed,
        downloadInProgress,
        // The caller cancelled the download.
        downloadCancelled,
        // The recogniser stayed busy with dictation for the whole wait.
        recogniserBusy,
        // Speaker diarization asked for before the diarizer was prepared.
        diarizerNotReady,
        // A second diarization while one runs.
        diarizationInProgress,
        // Models of the on-device speech toolkit, which has no Linux build yet.
        toolkitUnavailable,
        diarizerUnavailable,
    };

    explicit ModelError(Kind kind);

    Kind kind() const { return m_kind; }
    QString userText() const;
    const char* what() const noexcept override { return m_utf8.constData(); }

    static QString userText(Kind kind);

    friend bool operator==(const ModelError& a, const ModelError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
    QByteArray m_utf8;
};
