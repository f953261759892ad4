#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>

class AppState;
class DictationAudioStore;

// The AUDIO HISTORY card: whether dictation clips are kept, how many there are
// and how much disk they take, and deleting them after a confirmation. The
// store is only touched off the main thread.
class AudioHistoryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool retain READ retain NOTIFY retainChanged)
    Q_PROPERTY(int clipCount READ clipCount NOTIFY statsChanged)
    Q_PROPERTY(QString statsText READ statsText NOTIFY statsChanged)
    Q_PROPERTY(bool confirmingDisable READ confirmingDisable NOTIFY confirmationChanged)
    Q_PROPERTY(bool confirmingPurge READ confirmingPurge NOTIFY confirmationChanged)
    Q_PROPERTY(QString disableMessage READ disableMessage NOTIFY statsChanged)
    Q_PROPERTY(QString disableButton READ disableButton NOTIFY statsChanged)
    Q_PROPERTY(QString purgeMessage READ purgeMessage NOTIFY statsChanged)
    Q_PROPERTY(QString purgeButton READ purgeButton NOTIFY statsChanged)

public:
    AudioHistoryModel(AppState& state, DictationAudioStore* clips, QObject* parent = nullptr);

    bool retain() const;
    int clipCount() const { return m_count; }
    qint64 clipBytes() const { return m_bytes; }
    QString statsText() const;
    bool confirmingDisable() const { return m_confirmingDisable; }
    bool confirmingPurge() const { return m_confirmingPurge; }
    QString disableMessage() const;
    QString disableButton() const;
    QString purgeMessage() const;
    QString purgeButton() const;

    // The switch: on keeps clips at once; off asks first when clips exist.
    Q_INVOKABLE void setRetain(bool on);
    Q_INVOKABLE void confirmDisable();
    Q_INVOKABLE void askPurge();
    Q_INVOKABLE void confirmPurge();
    Q_INVOKABLE void cancelConfirmation();
    // Reads the statistics anew in the background.
    Q_INVOKABLE void refresh();

signals:
    void retainChanged();
    void statsChanged();
    void confirmationChanged();

private:
    struct Stats {
        int count = 0;
        qint64 bytes = 0;
    };
    // Reads the store off the main thread; `done` runs on it while this lives.
    void readStats(std::function<void(Stats)> done);
    void setStats(Stats stats);
    static QString clips(int count);
    QString size() const;

    QPointer<AppState> m_state;
    DictationAudioStore* m_clips;
    int m_count = 0;
    qint64 m_bytes = 0;
    bool m_confirmingDisable = false;
    bool m_confirmingPurge = false;
    // The store reads and purges run here, not on the global pool: the
    // model hands them the store, which need not outlive the model, so they
    // must end with it. Declared last, so it waits for them first.
    QThreadPool m_jobs;
};
