#pragma once

#include "app/ProviderCredentialStore.h"
#include "cloud/LLMClient.h"
#include "notes/NoteTemplateService.h"
#include "notes/records/NoteEntry.h"
#include "notes/ui/NoteListModel.h"
#include "tts/records/TTSSource.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ReadAloudPlayback;
class UserFacingErrorPresenter;

// What the notes page needs from outside the notes: where template requests
// go, the stored keys, the clipboard and the voice that reads a note aloud.
struct NotesPageServices {
    LLMContext llm = LLMContext::live();
    // The summary provider's key, read on a worker when a template runs.
    NoteTemplateService::KeyLookup keys = &ProviderKeychain::loadKey;
    // Whether it has one, asked at every change of the template strip.
    NoteTemplateService::KeyPresence hasKey = &NoteTemplateService::hasStoredKey;
    // Whether the keyring was silent when that was asked: a key may be stored.
    NoteTemplateService::KeyPresence keyUnanswered = [](LLMProvider provider) {
        return ProviderKeychain::keyUnanswered(provider);
    };
    // Puts plain text on the clipboard; the system clipboard when empty.
    std::function<void(const QString&)> copyText;
    // The speech playback the read-aloud button drives; none: it does nothing.
    ReadAloudPlayback* playback = nullptr;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

// The notes page: its list and search, the editor of the open note, the
// template strip and the output of a template run. Every change to a note
// goes through AppState, which orders and saves the notes.
class NotesPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* notes READ notes CONSTANT)
    Q_PROPERTY(QObject* errorPresenter READ errorPresenter CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString editingTitle READ editingTitle WRITE setEditingTitle NOTIFY editingTitleChanged)
    Q_PROPERTY(QString editingText READ editingText WRITE setEditingText NOTIFY editingTextChanged)
    Q_PROPERTY(bool hasActiveNote READ hasActiveNote NOTIFY changed)
    Q_PROPERTY(QString wordCountText READ wordCountText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(QString dictationHint READ dictationHint NOTIFY changed)
    Q_PROPERTY(QString readAloudTitle READ readAloudTitle NOTIFY changed)
    Q_PROPERTY(bool readAloudPlaying READ readAloudPlaying NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)
    Q_PROPERTY(QString pendingDeleteTitle READ pendingDeleteTitle NOTIFY changed)
    Q_PROPERTY(QVariantList templates READ templates NOTIFY changed)
    Q_PROPERTY(bool providerUsable READ providerUsable NOTIFY changed)
    Q_PROPERTY(QString providerHint READ providerHint NOTIFY changed)
    Q_PROPERTY(QString selectedTemplateId READ selectedTemplateId NOTIFY changed)
    Q_PROPERTY(bool isTransforming READ isTransforming NOTIFY changed)
    Q_PROPERTY(QString transformError READ transformError NOTIFY changed)
    Q_PROPERTY(QString outputKind READ outputKind NOTIFY changed)
    Q_PROPERTY(QString resultEmoji READ resultEmoji NOTIFY changed)
    Q_PROPERTY(QString resultLabel READ resultLabel NOTIFY changed)
    Q_PROPERTY(QString resultAge READ resultAge NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)

public:
    NotesPageModel(AppState& state, NotesPageServices services, QObject* parent = nullptr);
    ~NotesPageModel() override;

    QObject* notes() { return &m_list; }
    NoteListModel& list() { return m_list; }
    QObject* errorPresenter();
    UserFacingErrorPresenter& presenter() { return *m_presenter; }

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const QString& editingTitle() const { return m_editingTitle; }
    void setEditingTitle(const QString& title);
    const QString& editingText() const { return m_editingText; }
    void setEditingText(const QString& text);

    bool hasActiveNote() const { return activeNote() != nullptr; }
    QString wordCountText() const;
    QString durationText() const;
    bool isRecording() const;
    QString dictationHint() const;
    QString readAloudTitle() const;
    // The open note read aloud: kind note, its id, readAloudTitle().
    TTSSource readAloudSource() const;
    bool readAloudPlaying() const;
    bool confirmingDelete() const { return m_pendingDelete.has_value(); }
    QString pendingDeleteTitle() const;
    QVariantList templates() const;
    bool providerUsable() const;
    // Under the template strip while the provider is not usable: why, and what to do.
    QString providerHint() const;
    const QString& selectedTemplateId() const { return m_selectedTemplateId; }
    bool isTransforming() const { return m_isTransforming; }
    const QString& transformError() const { return m_transformError; }
    // "result", "banner", "error" or "hint": what the output area shows.
    QString outputKind() const;
    QString resultEmoji() const;
    QString resultLabel() const;
    QString resultAge() const;
    QString resultText() const;

    // The page came on screen: with no note open, the newest one opens.
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void newNote();
    Q_INVOKABLE void selectNote(const QString& noteId);
    // Deleting asks first: the note and its mirrored copy cannot be brought back.
    Q_INVOKABLE void requestDelete(const QString& noteId);
    Q_INVOKABLE void requestDeleteActive();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void tapTemplate(const QString& templateId);
    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void copyResult();
    // Stops the open note's reading, resumes it when paused, or reads the
    // editor's text; nothing while the editor is empty.
    Q_INVOKABLE void readAloud();

signals:
    void changed();
    void searchTextChanged();
    void editingTitleChanged();
    void editingTextChanged();

private:
    struct Run;
    friend QCoro::Task<> runTemplate(QPointer<NotesPageModel> page, QPointer<AppState> state, Run run);

    const NoteEntry* activeNote() const;
    const NoteTransformation* shownResult() const;
    LLMProvider provider() const;
    void syncEditor(const NoteEntry& note);
    // Writes a field of the open note, re-stamped, when it differs.
    void writeToActiveNote(QString NoteEntry::*field, const QString& value);
    void onNotesChanged();
    void onActiveNoteChanged();
    void runTransformation(NoteTemplate noteTemplate);
    void finishRun(const Run& run, std::optional<UserFacingError> userError, QString error);
    void setUserError(std::optional<UserFacingError> error);

    AppState& m_state;
    NotesPageServices m_services;
    NoteListModel m_list;
    std::unique_ptr<UserFacingErrorPresenter> m_presenter;
    QString m_searchText;
    QString m_editingTitle;
    QString m_editingText;
    QString m_selectedTemplateId;
    bool m_isTransforming = false;
    QString m_transformError;
    std::optional<QUuid> m_pendingDelete;
    std::optional<QUuid> m_editorNoteId;
    quint64 m_latestRun = 0;
};
