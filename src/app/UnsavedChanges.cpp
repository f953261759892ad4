/*
 * Keeps writes that failed in memory and tries them again on a single-shot timer until they
 * succeed. save runs a write, holds it under its key on failure, and releases the key on success.
 * retryNow replays every held write from a copy of the map. Losses that cannot be retried are
 * recorded separately by notKept, and drop clears either kind. changed is emitted only when the
 * set of held or lost entries, or a held reason, actually changes, and message() turns both maps
 * into one sentence for the user.
 */
#include "app/UnsavedChanges.h"

#include "base/WendleLog.h"

UnsavedChanges::UnsavedChanges(std::chrono::milliseconds retryInterval, QObject* parent) : QObject(parent)
{
    // The timer is single-shot and is restarted only while something is held, so no retries run
    // once everything is saved.
    m_retry.setInterval(retryInterval);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &UnsavedChanges::retryNow);
}

bool UnsavedChanges::save(const QString& key, const QString& what, Write write, QVariant value)
{
    // A write is always tried at once; holding it happens only after it reports a failure reason.
    const std::optional<QString> failure = write();
    if (!failure) {
        // Success on a key that was not held emits nothing, so ordinary saves do not churn the
        // view.
        if (m_held.erase(key) > 0) {
            WendleLog::log(QStringLiteral("[Saving] ") + what + QStringLiteral(" saved after all"));
            emit changed();
        }
        return true;
    }
    const bool wasHeld = m_held.count(key) > 0;
    // A repeated failure with the same reason replaces the stored write and value but stays
    // silent; a new reason re-emits, since the message shows it.
    const bool reasonChanged = wasHeld && m_held.at(key).reason != *failure;
    m_held.insert_or_assign(key, Held{what, std::move(write), *failure, std::move(value)});
    if (!wasHeld)
        WendleLog::log(QStringLiteral("[Saving] could not save ") + what + QStringLiteral(" (") + *failure +
                       QStringLiteral("); kept in memory, trying again"));
    // A timer that is already running keeps its schedule, so repeated failures do not push the
    // next retry further away.
    if (!m_retry.isActive())
        m_retry.start();
    if (!wasHeld || reasonChanged)
        emit changed();
    return false;
}

void UnsavedChanges::drop(const QString& key)
{
    // Both maps are cleared for the key, and a single changed signal covers either removal.
    const bool forgotten = m_held.erase(key) > 0;
    const bool madeGood = m_lost.erase(key) > 0;
    if (forgotten || madeGood)
        emit changed();
}

void UnsavedChanges::notKept(const QString& key, const QString& what, const QString& reason)
{
    WendleLog::log(QStringLiteral("[Saving] could not save ") + what + QStringLiteral(" (") + reason +
                   QStringLiteral("); not kept"));
    // A loss is logged every time, but the view is only told when the key's record or reason
    // differs from the one already shown.
    const auto known = m_lost.find(key);
    if (known != m_lost.end() && known->second.what == what && known->second.reason == reason)
        return;
    m_lost.insert_or_assign(key, Lost{what, reason});
    emit changed();
}

void UnsavedChanges::retryNow()
{
    // The timer is stopped first, so a failing save below starts a fresh full interval.
    m_retry.stop();
    // A write may hold or release keys of its own while it runs: each one is
    // taken from a copy of the list.
    std::map<QString, Held> held = m_held;
    for (auto& [key, entry] : held) {
        // A key released or dropped by an earlier write in this loop is skipped rather than
        // written again.
        if (m_held.count(key) > 0)
            save(key, entry.what, entry.write, entry.value);
    }
    // Retries continue while anything is still held; an empty map leaves the timer stopped.
    if (!m_held.empty() && !m_retry.isActive())
        m_retry.start();
}

std::optional<QVariant> UnsavedChanges::heldValue(const QString& key) const
{
    const auto held = m_held.find(key);
    if (held == m_held.end())
        return std::nullopt;
    return held->second.value;
}

QStringList UnsavedChanges::unsavedRecords() const
{
    QStringList records;
    // Entries are read in key order, and the name of a record held under several keys is listed
    // once.
    for (const auto& [key, entry] : m_held) {
        if (!records.contains(entry.what))
            records << entry.what;
    }
    return records;
}

QString UnsavedChanges::message() const
{
    const QString held = heldMessage();
    const QString lost = lostMessage();
    // A space is inserted only when both parts have text, so a single part is returned without
    // padding.
    if (held.isEmpty() || lost.isEmpty())
        return held + lost;
    return held + u' ' + lost;
}

QString UnsavedChanges::heldMessage() const
{
    if (m_held.empty())
        return {};
    QStringList records = unsavedRecords();
    // The last name is joined with "and", e.g. ["notes", "settings", "history"] gives "notes,
    // settings and history", and a single name stays as it is.
    QString named = records.takeLast();
    if (!records.isEmpty())
        named = records.join(QStringLiteral(", ")) + QStringLiteral(" and ") + named;
    // Only one reason is shown: that of the held entry whose key sorts first.
    const QString reason = m_held.begin()->second.reason;
    return QStringLiteral("Wendle couldn't save your ") + named + QStringLiteral(" (") + reason +
           QStringLiteral("). It's kept while Wendle runs and saved as soon as there's room: free some space on the "
                          "disk, and keep Wendle open until this message goes away.");
}

QString UnsavedChanges::lostMessage() const
{
    if (m_lost.empty())
        return {};
    QStringList lost;
    for (const auto& [key, entry] : m_lost)
        lost << entry.what;
    QString named = lost.takeLast();
    if (!lost.isEmpty())
        named = lost.join(QStringLiteral(", ")) + QStringLiteral(" and ") + named;
    // As with held writes, the reason shown is that of the first key, and the names are listed in
    // key order.
    const QString reason = m_lost.begin()->second.reason;
    return QStringLiteral("Wendle couldn't keep ") + named + QStringLiteral(" (") + reason +
           QStringLiteral("): it is lost. Free some space on the disk so that the next one is kept.");
}
