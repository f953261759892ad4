// A separate process that writes through the central state, for the tests
// that kill it: "burst" adds dictations without end and prints each id once
// its save has returned; "pending" leaves a debounced meeting save waiting
// and runs the event loop until a signal ends it.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "base/QuitSignals.h"
#include "base/records/JsonValues.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString storePath = QString::fromLocal8Bit(argv[2]);
    const QString scratch = QString::fromLocal8Bit(argv[3]);

    DefaultsStore store(storePath);
    AppState::Options options;
    options.store = &store;
    options.personalDictionaryPath = QDir(scratch).filePath(QStringLiteral("child-dictionary.json"));
    options.documentsDirectory = QDir(scratch).filePath(QStringLiteral("Documents"));
    options.timing.quietSave = std::chrono::hours(1);
    options.timing.busySave = std::chrono::hours(1);
    AppState state(std::move(options));

    if (mode == QLatin1String("burst")) {
        for (int i = 0;; ++i) {
            const TranscriptionEntry entry{QUuid::createUuid(), QStringLiteral("dictation %1").arg(i),
                                           QStringLiteral("whisper-small.en"), QDateTime::currentDateTimeUtc(), 1.0,
                                           QStringLiteral("en")};
            state.addTranscription(entry);
            std::printf("%s\n", qPrintable(wendle::json::uuidText(entry.id)));
            std::fflush(stdout);
        }
    }
    if (mode == QLatin1String("pending")) {
        QuitSignals::install();
        MeetingEntry meeting;
        meeting.id = QUuid::createUuid();
        meeting.title = QStringLiteral("Pending at quit");
        meeting.date = QDateTime::currentDateTimeUtc();
        meeting.status = MeetingStatus{MeetingStatus::Recording{}};
        meeting.audioFilePath = QUrl::fromLocalFile(QStringLiteral("/tmp/audio.wav"));
        meeting.language = QStringLiteral("en");
        meeting.consentAcknowledgedAt = meeting.date;
        state.setMeetings({meeting});
        std::printf("%s\n", qPrintable(wendle::json::uuidText(meeting.id)));
        std::fflush(stdout);
        return app.exec();
    }
    return 2;
}
