#pragma once

#include "base/records/TranscriptionEntry.h"
#include "models/records/ModelInfo.h"
#include "textproc/records/PersonalDictionary.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class AppState;
class DictationAudioStore;
class DictationTextPasses;
class ModelManaging;

// Transcribes a dictation's retained clip again with another model and adds
// the result to the history as a new entry; a dictation whose recognition
// failed is replaced by its transcript instead. One reprocess runs at a time for
// the whole app: the mark lives here, not in the page, so reopening the
// history page cannot start a second one. The model that was loaded before is
// loaded back afterwards, unless the user loaded another one meanwhile.
class ReprocessService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString reprocessingEntryId READ reprocessingEntryIdText NOTIFY reprocessingEntryIdChanged)
public:
    using Analytics = std::function<void(const QString& event, const QVariantMap& properties)>;
    struct Dependencies {
        // The model manager; none makes every reprocess fail at loading.
        std::function<ModelManaging*()> models;
        DictationAudioStore* clips = nullptr;
        DictationTextPasses* passes = nullptr;
        Analytics analytics;
        std::chrono::milliseconds recognitionTimeout{60000};
    };

    ReprocessService(AppState& appState, Dependencies dependencies, QObject* parent = nullptr);
    ~ReprocessService() override;

    // The models the menu offers, in catalogue order: downloaded local models
    // and cloud models whose provider has a key.
    QList<ModelInfo> reprocessableModels() const;

    std::optional<QUuid> reprocessingEntryId() const { return m_reprocessingEntryId; }
    QString reprocessingEntryIdText() const;

    // Starts and returns at once; false (and nothing done) while another runs.
    bool reprocess(const TranscriptionEntry& entry, const QString& modelId);

signals:
    void reprocessingEntryIdChanged();
    // Right before the work starts: playback of clips stops.
    void starting();
    // The outcome is stored (new entry or error text); the mark clears next.
    void finished(QUuid entryId, std::optional<QUuid> newEntryId);

private:
    struct Job {
        TranscriptionEntry entry;
        QString modelId;
        bool isCloud = false;
        bool crossRuntime = false;
        QDateTime startedAt;
    };

    // The model to load back afterwards, when one was replaced.
    struct Restore {
        std::optional<QString> previousId;
        PersonalDictionary dictionary;
    };

    QCoro::Task<void> run(Job job);
    QCoro::Task<void> restore(QString previousId, QString chosenId, PersonalDictionary dictionary);
    // Reports a failure (event, error text), restores, and ends.
    void fail(const Job& job, const QString& stage, const QString& userText, const Restore& restoring);
    void end(const Job& job, const Restore& restoring, std::optional<QUuid> newEntryId);
    void capture(const QString& event, QVariantMap properties) const;
    QVariantMap baseProperties(const Job& job) const;
    QVariantMap completedProperties(const Job& job, const TranscriptionEntry& result) const;

    QPointer<AppState> m_appState;
    Dependencies m_deps;
    std::optional<QUuid> m_reprocessingEntryId;
};
