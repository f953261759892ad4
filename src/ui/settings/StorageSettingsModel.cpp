/*
 * Shows the output folder on the STORAGE card and moves exported content when the user changes it.
 * Path, URL and tilde text are worked out from AppState::summaryDirectory on every read, so
 * nothing is cached. The bookmark-changed signal refreshes all of them. chooseFolder and reset
 * both end in moveTo, which flushes pending saves, moves what itemsToMove lists, then stores or
 * clears the bookmark and reloads the notes from the new place.
 */
#include "ui/settings/StorageSettingsModel.h"

#include "app/AppState.h"
#include "base/SaveLocation.h"
#include "ui/settings/OutputFolderMove.h"

#include <QDir>
#include <QUrl>

StorageSettingsModel::StorageSettingsModel(AppState& state, QObject* parent) : QObject(parent), m_state(&state)
{
    // A bookmark change made anywhere refreshes all four properties, because they all notify on
    // folderChanged.
    connect(&state, &AppState::summaryDirectoryBookmarkChanged, this, &StorageSettingsModel::folderChanged);
}

QString StorageSettingsModel::folderPath() const
{
    return m_state ? QDir::cleanPath(m_state->summaryDirectory()) : QString();
}

QUrl StorageSettingsModel::folderUrl() const
{
    return SaveLocation::folderUrl(folderPath());
}

QString StorageSettingsModel::folderText() const
{
    QString path = folderPath();
    const QString home = QDir::cleanPath(QDir::homePath());
    // The separator check keeps near matches out: with home "/home/a", "/home/a/Docs" becomes
    // "~/Docs" but "/home/ab" stays as it is.
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        path.replace(0, home.size(), QStringLiteral("~"));
    return path;
}

// Reset shows only while a bookmark is stored; reset clears it.
bool StorageSettingsModel::showsReset() const { return m_state && m_state->summaryDirectoryBookmark(); }

QStringList StorageSettingsModel::itemsToMove() const
{
    QStringList items;
    if (!m_state)
        return items;
    const auto add = [&](const QString& item) {
        // Empty and duplicate entries are skipped, so meetings that share a folder list it once.
        if (!item.isEmpty() && !items.contains(item))
            items << item;
    };
    for (const MeetingEntry& meeting : m_state->meetings()) {
        if (meeting.exportFolderName && !meeting.exportFolderName->isEmpty())
            add(QStringLiteral("Meetings/") + *meeting.exportFolderName);
        if (meeting.summaryFilePath && !meeting.summaryFilePath->isEmpty()) {
            // "Meetings/<folder>/summary.md" moves with its whole folder.
            const QStringList parts = QDir::cleanPath(*meeting.summaryFilePath).split(QLatin1Char('/'));
            // "Meetings/Team/summary.md" yields "Meetings/Team"; a shallower path or one outside
            // Meetings is moved as the single cleaned path.
            if (parts.size() >= 3 && parts.first() == QLatin1String("Meetings"))
                add(parts.at(0) + QLatin1Char('/') + parts.at(1));
            else
                add(QDir::cleanPath(*meeting.summaryFilePath));
        }
    }
    // Notes are listed only if that path exists in the current folder.
    if (QFileInfo::exists(QDir(folderPath()).filePath(QStringLiteral("Notes/default"))))
        add(QStringLiteral("Notes/default"));
    return items;
}

void StorageSettingsModel::chooseFolder(const QString& folder)
{
    const QUrl url(folder);
    const QString path = url.isLocalFile() ? url.toLocalFile() : folder;
    // Accepts a local file URL or a plain absolute path; a relative or empty result returns
    // without moving anything.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return;
    moveTo(QDir::cleanPath(path), false);
}

void StorageSettingsModel::reset()
{
    if (m_state)
        moveTo(m_state->defaultSummaryDirectory(), true);
}

void StorageSettingsModel::moveTo(const QString& destination, bool clearBookmark)
{
    if (!m_state)
        return;
    // Notes still waiting for their save go to the folder they came from first.
    m_state->flushPendingSaves();
    // On a failed move the bookmark, the loaded notes and the signal all stay as they were.
    if (!OutputFolderMove::moveAll(folderPath(), destination, itemsToMove()))
        return;
    if (clearBookmark)
        m_state->setSummaryDirectoryBookmark(std::nullopt);
    else
        m_state->setSummaryDirectoryBookmark(destination.toUtf8());
    // The notes are kept in the output folder: follow them there.
    m_state->loadNotesFromDisk();
    emit folderChanged();
}
