#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class AppState;

// The STORAGE card: the output folder where meetings, transcriptions and
// notes are exported, changed to a folder the user chooses or reset to the
// default. A change moves the meeting folders the records name and the notes
// with it, all or nothing; a failed move leaves the folder as it was.
class StorageSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folderText READ folderText NOTIFY folderChanged)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY folderChanged)
    Q_PROPERTY(QUrl folderUrl READ folderUrl NOTIFY folderChanged)
    Q_PROPERTY(bool showsReset READ showsReset NOTIFY folderChanged)

public:
    explicit StorageSettingsModel(AppState& state, QObject* parent = nullptr);

    // The folder with the home folder written as "~".
    QString folderText() const;
    QString folderPath() const;
    // Where the folder chooser opens.
    QUrl folderUrl() const;
    bool showsReset() const;

    // What moves with the folder: each meeting's export folder and the notes.
    QStringList itemsToMove() const;

    // The folder chooser's answer (a path or a file URL).
    Q_INVOKABLE void chooseFolder(const QString& folder);
    Q_INVOKABLE void reset();

signals:
    void folderChanged();

private:
    void moveTo(const QString& destination, bool clearBookmark);

    QPointer<AppState> m_state;
};
