/*
 * Holds the scratchpad text in memory and writes it to a file one debounce interval after the last
 * edit. The write goes through the unsaved-changes service when one is given. load prefers a value
 * the service still holds over the file, and moves an unreadable file aside. Pending edits are
 * written on quit and on destruction.
 */
#include "ui/main/Scratchpad.h"

#include "app/UnsavedChanges.h"
#include "base/AtomicFile.h"

#include "base/Paths.h"
#include "base/SetAsideName.h"
#include "base/WendleLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

Scratchpad::Scratchpad(UnsavedChanges& unsaved, QString filePath, std::chrono::milliseconds debounce, QObject* parent)
    : QObject(parent)
    , m_unsaved(&unsaved)
    , m_path(filePath.isEmpty() ? defaultFilePath() : std::move(filePath))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    connect(&m_debounce, &QTimer::timeout, this, &Scratchpad::write);
    // Quitting may skip the page's own leaving: write what is pending.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            // Only a running timer means unwritten text, so a quit after a save writes nothing.
            if (m_debounce.isActive())
                saveNow();
        });
}

Scratchpad::~Scratchpad()
{
    if (m_debounce.isActive())
        write();
}

QString Scratchpad::defaultFilePath()
{
    return QDir(Paths::wendleDataDirectory()).filePath(QStringLiteral("scratchpad.txt"));
}

void Scratchpad::setText(const QString& text)
{
    // An unchanged text neither signals nor restarts the timer. Each change restarts it, so steady
    // typing gives one write after the pause.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    m_debounce.start();
}

namespace {

const QString kSaveKey = QStringLiteral("scratchpad");

}  // namespace

void Scratchpad::load()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // A save that could not land leaves an older file: the held text is
    // what the user typed last.
    if (const std::optional<QVariant> held = m_unsaved ? m_unsaved->heldValue(kSaveKey) : std::nullopt) {
        const QString text = held->toString();
        if (text != m_text) {
            m_text = text;
            emit textChanged();
        }
        return;
    }
    QFile file(m_path);
    if (!file.exists())
        return;
    QString decoded;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
        const QByteArray bytes = file.readAll();
        readable = file.error() == QFileDevice::NoError;
        QStringDecoder decoder(QStringDecoder::Utf8);
        decoded = decoder(bytes);
        // Read errors and invalid UTF-8 both count as unreadable.
        readable = readable && !decoder.hasError();
        file.close();
    }
    if (!readable) {
        // Keep what the user had: the next save would otherwise replace it.
        const QString aside = unusedSetAsideName(m_path);
        const bool moved = QFile::rename(m_path, aside);
        // A failed rename sets m_keepFile, which stops every later write. The unread file is never
        // overwritten, and the text then lives only in memory.
        m_keepFile = !moved;
        WendleLog::log(QStringLiteral("[Scratchpad] could not read ") + m_path
                       + (moved ? QStringLiteral(" as UTF-8 text; kept it as ") + aside
                                : QStringLiteral(" as UTF-8 text and could not move it aside")));
        return;
    }
    if (decoded != m_text) {
        m_text = decoded;
        emit textChanged();
    }
}

void Scratchpad::saveNow()
{
    m_debounce.stop();
    write();
}

void Scratchpad::write()
{
    if (m_keepFile)
        return;
    // A retry writes the text as it is by then; once this pad is gone, the
    // text it last held.
    UnsavedChanges::Write save = [self = QPointer<Scratchpad>(this), path = m_path,
                                  last = m_text]() -> std::optional<QString> {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const std::optional<QString> failure = writeFileAtomically(path, (self ? self->m_text : last).toUtf8());
        if (failure)
            WendleLog::log(QStringLiteral("[Scratchpad] could not save ") + path + QStringLiteral(": ") + *failure);
        return failure;
    };
    // Without a service, the write runs once here and a failure is only logged.
    if (m_unsaved)
        m_unsaved->save(kSaveKey, QStringLiteral("scratchpad"), std::move(save), m_text);
    else
        save();
}
