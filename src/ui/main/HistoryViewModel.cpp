/*
 * Backs the history page: it owns the row model and the clip player and forwards their changes as
 * its own notify signals. Copy, the reprocess menu and reprocessing find entries by id through the
 * model's search of the full history. The reprocess service is optional and held by QPointer; when
 * it starts a job the player is stopped. The empty hint is announced again whenever the hotkey
 * config or the desktop shortcut keys change.
 */
#include "ui/main/HistoryViewModel.h"

#include "app/AppState.h"
#include "dictation/DictationAudioStore.h"
#include "ui/main/HistoryAudioPlayer.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/HomeStatistics.h"
#include "ui/main/ReprocessService.h"

#include <QClipboard>
#include <QGuiApplication>

HistoryViewModel::HistoryViewModel(AppState& appState, DictationAudioStore& clips, ReprocessService* reprocess,
                                   std::chrono::milliseconds copyConfirmation, QObject* parent)
    : QObject(parent)
    , m_appState(&appState)
    , m_reprocess(reprocess)
    , m_copyConfirmation(copyConfirmation)
    , m_rows(std::make_unique<HistoryListModel>(appState, [&clips](const QUuid& id) { return clips.hasAudio(id); }))
    , m_player(std::make_unique<HistoryAudioPlayer>(clips.directory()))
{
    connect(m_player.get(), &HistoryAudioPlayer::playingEntryIdChanged, this, &HistoryViewModel::playingEntryIdChanged);
    connect(&appState, &AppState::hotkeyConfigChanged, this, &HistoryViewModel::emptyHintChanged);
    connect(&appState, &AppState::desktopShortcutKeysChanged, this, &HistoryViewModel::emptyHintChanged);
    if (reprocess) {
        connect(reprocess, &ReprocessService::reprocessingEntryIdChanged, this,
                &HistoryViewModel::reprocessingEntryIdChanged);
        connect(reprocess, &ReprocessService::starting, m_player.get(), &HistoryAudioPlayer::stop);
    }
}

HistoryViewModel::~HistoryViewModel() = default;

QObject* HistoryViewModel::rowsObject() const { return m_rows.get(); }

QString HistoryViewModel::copiedEntryIdText() const
{
    return m_copiedEntryId ? m_copiedEntryId->toString(QUuid::WithoutBraces) : QString();
}

QString HistoryViewModel::playingEntryId() const { return m_player->playingEntryIdText(); }

QString HistoryViewModel::reprocessingEntryId() const
{
    return m_reprocess ? m_reprocess->reprocessingEntryIdText() : QString();
}

QString HistoryViewModel::emptyHint() const
{
    if (!m_appState)
        return {};
    return QStringLiteral("Hold ") + HomeStatistics::pushToTalkKeys(*m_appState)
           + QStringLiteral(" to start dictating.\nTranscriptions will appear here.");
}

void HistoryViewModel::copy(const QString& entryId)
{
    const QUuid id = QUuid::fromString(entryId);
    const auto entry = m_rows->entry(id);
    // An id no longer in the history copies nothing and shows no confirmation.
    if (!entry)
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(entry->text);
    }
    // Marks the row as copied for m_copyConfirmation, 1.5 s by default.
    m_copiedEntryId = id;
    emit copiedEntryIdChanged();
    // Only this copy's own confirmation is taken back.
    QTimer::singleShot(m_copyConfirmation, this, [this, id] {
        // Copy A at 0 s then B at 1 s: A's timer at 1.5 s finds B and leaves it; B's timer at 2.5
        // s clears it.
        if (m_copiedEntryId == id) {
            m_copiedEntryId.reset();
            emit copiedEntryIdChanged();
        }
    });
}

void HistoryViewModel::togglePlayback(const QString& entryId) { m_player->toggle(QUuid::fromString(entryId)); }

QVariantList HistoryViewModel::reprocessMenu(const QString& entryId) const
{
    QVariantList items;
    const auto entry = m_rows->entry(QUuid::fromString(entryId));
    // No menu for an unknown entry or when there is no reprocess service.
    if (!entry || !m_reprocess)
        return items;
    for (const ModelInfo& model : m_reprocess->reprocessableModels()) {
        // An entry made with model X lists every reprocessable model, X's title suffixed "
        // (original)".
        const QString title = model.id == entry->modelId ? model.name + QStringLiteral(" (original)") : model.name;
        items.append(QVariantMap{{QStringLiteral("modelId"), model.id}, {QStringLiteral("title"), title}});
    }
    return items;
}

void HistoryViewModel::reprocess(const QString& entryId, const QString& modelId)
{
    const auto entry = m_rows->entry(QUuid::fromString(entryId));
    // Unknown ids and a missing service are ignored without any signal.
    if (entry && m_reprocess)
        m_reprocess->reprocess(*entry, modelId);
}
