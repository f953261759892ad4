#pragma once

#include "app/UserFacingError.h"
#include "transcribe/records/FileTranscriptionEntry.h"
#include "transcribe/ui/TranscriptSegmentsModel.h"
#include "tts/records/TTSSource.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariantList>

#include <optional>

class AppState;
class FileTranscriptionService;
class ModelManaging;
class UserFacingErrorPresenter;
class ReadAloudPlayback;

// The detail view of one transcription: its header (chips, actions, tabs),
// the screen for its status, the transcript as paragraphs or timed segments,
// plain and segment edits, copy, export and reading aloud. Follows the stored
// entry; its own state (tab, mode, open editors) lives as long as it does.
class TranscriptionDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString entryId READ entryId CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY entryChanged)
    Q_PROPERTY(QString sourceUrl READ sourceUrl NOTIFY entryChanged)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY entryChanged)
    Q_PROPERTY(QString status READ status NOTIFY entryChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY entryChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY entryChanged)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY entryChanged)
    Q_PROPERTY(double progress READ progress NOTIFY entryChanged)
    Q_PROPERTY(bool showReanalyze READ showReanalyze NOTIFY entryChanged)
    Q_PROPERTY(bool showIdentifySpeakers READ showIdentifySpeakers NOTIFY entryChanged)
    Q_PROPERTY(bool hasAnalysis READ hasAnalysis NOTIFY entryChanged)
    Q_PROPERTY(bool showExportMarkdown READ showExportMarkdown NOTIFY entryChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY entryChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY entryChanged)
    Q_PROPERTY(QString speakerSummary READ speakerSummary NOTIFY entryChanged)
    Q_PROPERTY(QStringList paragraphs READ paragraphs NOTIFY entryChanged)
    Q_PROPERTY(QObject* segments READ segments CONSTANT)
    Q_PROPERTY(QString detailTab READ detailTab WRITE setDetailTab NOTIFY viewStateChanged)
    Q_PROPERTY(QString viewMode READ viewMode WRITE setViewMode NOTIFY viewStateChanged)
    Q_PROPERTY(bool showSummary READ showSummary NOTIFY viewStateChanged)
    Q_PROPERTY(bool isEditingPlain READ isEditingPlain NOTIFY viewStateChanged)
    Q_PROPERTY(QString editedPlainText READ editedPlainText WRITE setEditedPlainText NOTIFY viewStateChanged)
    Q_PROPERTY(QString editingSegmentId READ editingSegmentId NOTIFY viewStateChanged)
    Q_PROPERTY(QString editingSegmentText READ editingSegmentText WRITE setEditingSegmentText NOTIFY viewStateChanged)
    Q_PROPERTY(bool editingSegmentEdited READ editingSegmentEdited NOTIFY viewStateChanged)
    Q_PROPERTY(bool isReadingAloud READ isReadingAloud NOTIFY readingChanged)
    Q_PROPERTY(QString exportError READ exportError NOTIFY alertChanged)
    Q_PROPERTY(bool alertShown READ alertShown NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    // Errors with a way to fix them: the alert of a retranscription without a
    // model, and the banner of an analysis that failed for a known reason.
    Q_PROPERTY(QObject* errorAlert READ errorAlert CONSTANT)
    Q_PROPERTY(QObject* analysisError READ analysisError CONSTANT)
public:
    TranscriptionDetailViewModel(const QUuid& id, AppState& state, FileTranscriptionService& service,
                                 const ModelManaging* models, ReadAloudPlayback* playback, QObject* parent = nullptr);

    const FileTranscriptionEntry& entry() const { return m_entry; }
    QString entryId() const;
    QString title() const { return m_entry.displayName(); }
    QString sourceUrl() const;
    QVariantList chips() const;
    QString status() const;
    QString statusIcon() const;
    QString statusTitle() const;
    QString statusSubtitle() const;
    double progress() const;
    bool isCompleted() const { return m_entry.status.is<FileTranscriptionStatus::Completed>(); }
    bool showReanalyze() const;
    bool showIdentifySpeakers() const { return m_entry.filePath.has_value(); }
    bool hasAnalysis() const { return m_entry.profile != AnalysisProfile::None && m_entry.analysis.has_value(); }
    bool showExportMarkdown() const { return m_entry.analysis.has_value(); }
    QString bannerText() const;
    QVariantList cards() const;
    QString speakerSummary() const;
    QStringList paragraphs() const;
    QObject* segments() { return &m_segments; }
    QString detailTab() const { return m_summaryTab ? QStringLiteral("summary") : QStringLiteral("transcript"); }
    void setDetailTab(const QString& tab);
    QString viewMode() const { return m_timestamps ? QStringLiteral("timestamps") : QStringLiteral("plain"); }
    void setViewMode(const QString& mode);
    bool showSummary() const { return m_summaryTab && hasAnalysis(); }
    bool isEditingPlain() const { return m_isEditingPlain; }
    QString editedPlainText() const { return m_editedPlainText; }
    void setEditedPlainText(const QString& text);
    QString editingSegmentId() const;
    QString editingSegmentText() const { return m_editingSegmentText; }
    void setEditingSegmentText(const QString& text);
    bool editingSegmentEdited() const;
    bool isReadingAloud() const;
    QString exportError() const { return m_exportError; }
    QObject* errorAlert() const;
    QObject* analysisError() const;
    bool alertShown() const { return m_alert.has_value(); }
    QString alertTitle() const { return m_alert ? m_alert->first : QString(); }
    QString alertMessage() const { return m_alert ? m_alert->second : QString(); }

    // The text Copy puts on the clipboard for the current tab and mode.
    Q_INVOKABLE QString copyText() const;
    Q_INVOKABLE void copyToClipboard() const;
    // "txt", "srt" or "md": the proposed name, the name filter and what is written.
    Q_INVOKABLE QString proposedFileName(const QString& extension) const;
    // The proposed name inside the output folder (or Documents when that
    // cannot be written), as the save dialog takes it.
    Q_INVOKABLE QUrl proposedFileUrl(const QString& extension) const;
    Q_INVOKABLE static QString nameFilter(const QString& extension);
    Q_INVOKABLE QString exportContent(const QString& extension) const;
    // Writes the export atomically as UTF-8; a failure becomes exportError.
    Q_INVOKABLE bool saveExport(const QString& extension, const QUrl& file);
    Q_INVOKABLE void dismissExportError();

    Q_INVOKABLE void startEdit();
    Q_INVOKABLE void saveEdit();
    Q_INVOKABLE void cancelEdit();
    Q_INVOKABLE void undoAllEdits();
    Q_INVOKABLE void startSegmentEdit(const QString& segmentId);
    Q_INVOKABLE void saveSegment();
    Q_INVOKABLE void cancelSegment();
    Q_INVOKABLE void undoSegment();

    Q_INVOKABLE void retranscribe();
    Q_INVOKABLE void reanalyze();
    Q_INVOKABLE void identifySpeakers();
    // Opens an http or https source link in the browser.
    Q_INVOKABLE bool openSource() const { return openWebLink(sourceUrl()); }
    // Opens a link whose scheme is written exactly "http" or "https"; false otherwise.
    Q_INVOKABLE static bool openWebLink(const QString& address);
    static bool isWebLink(const QString& address);
    // Plays, stops or resumes reading the stored transcript aloud.
    Q_INVOKABLE void toggleReadAloud();
    Q_INVOKABLE void dismissAlert();

    TTSSource readAloudSource() const;

signals:
    void entryChanged();
    void viewStateChanged();
    void readingChanged();
    void alertChanged();

private:
    void refresh();
    // The analysis failure that carries fix actions, when the entry has one.
    std::optional<UserFacingError> analysisFailure() const;
    bool modifyStored(const std::function<void(FileTranscriptionEntry&)>& change);
    void endSegmentEdit();
    void showAlert(const QString& title, const QString& message);

    QUuid m_id;
    AppState& m_state;
    FileTranscriptionService& m_service;
    const ModelManaging* m_models;
    QPointer<ReadAloudPlayback> m_playback;
    FileTranscriptionEntry m_entry;
    TranscriptSegmentsModel m_segments;

    bool m_summaryTab = false;
    bool m_timestamps = false;
    bool m_isEditingPlain = false;
    QString m_editedPlainText;
    std::optional<QUuid> m_editingSegment;
    QString m_editingSegmentText;
    QString m_exportError;
    std::optional<std::pair<QString, QString>> m_alert;
    UserFacingErrorPresenter* m_errorAlert;
    UserFacingErrorPresenter* m_analysisError;
};
