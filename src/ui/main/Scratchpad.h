#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>

// The home page's free text, kept in one UTF-8 file. Edits are saved half a
// second after the last change; leaving the page saves at once. A file that
// exists but cannot be read or is not UTF-8 is moved aside as
// "scratchpad.txt.corrupt" (".corrupt.1", ... when that name is taken)
// rather than overwritten by the next save. A save that fails (a full disk)
// leaves the earlier file whole and is held by `UnsavedChanges`, which tells
// the user and writes the text as it is by then once there is room; a pad
// loaded meanwhile starts from the held text, never from the older file.
class UnsavedChanges;

class Scratchpad : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    // `filePath` empty: <app data>/scratchpad.txt.
    explicit Scratchpad(UnsavedChanges& unsaved, QString filePath = {},
                        std::chrono::milliseconds debounce = std::chrono::milliseconds(500), QObject* parent = nullptr);
    // Writes a pending save.
    ~Scratchpad() override;

    static QString defaultFilePath();

    QString text() const { return m_text; }
    // Every change schedules the debounced save.
    void setText(const QString& text);
    Q_INVOKABLE void clear() { setText(QString()); }

    // The page came on screen: read the file (its folder is created), or
    // take the text whose save is held.
    Q_INVOKABLE void load();
    // The page leaves the screen: cancel the pending save and write now.
    Q_INVOKABLE void saveNow();
    bool hasPendingSave() const { return m_debounce.isActive(); }

signals:
    void textChanged();

private:
    void write();

    QPointer<UnsavedChanges> m_unsaved;
    QString m_path;
    QString m_text;
    QTimer m_debounce;
    bool m_keepFile = false;  // an unreadable file that could not be moved aside
};
