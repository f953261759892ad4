/*
 * Gives each test its own folder with a store file, a Documents folder and a data folder. start
 * builds the state over the current store, with service callbacks that only count or record their
 * calls in the fixture's fields. restart stands for a new process: it destroys the state, reopens
 * the same store file and starts again. logLines reads the shared log and drops each line's
 * bracketed prefix, and watchWrites counts the store's written signals by key.
 */
#pragma once

#include "app/AppState.h"
#include "app/UserFacingError.h"
#include "app/DefaultsStore.h"
#include "base/WendleLog.h"
#include "base/records/JsonValues.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A central state over a real SQLite store in the test's private folder, with
// the services it asks for recorded instead of performed.
class AppStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = wendle::test::scratchDir();
        storePath = QDir(root).filePath(QStringLiteral("defaults.sqlite3"));
        documents = QDir(root).filePath(QStringLiteral("Documents"));
        dictionaryPath = QDir(root).filePath(QStringLiteral("data/personal-dictionary.json"));
        QDir().mkpath(documents);
        QDir().mkpath(QDir(root).filePath(QStringLiteral("data")));
        store = std::make_unique<DefaultsStore>(storePath);
        logPath = WendleLog::path();
    }

    // The state is given the raw store pointer, so it must go before the store.
    void TearDown() override
    {
        state.reset();
        store.reset();
    }

    AppStateServices services()
    {
        AppStateServices s;
        s.purgeDictationClips = [this] { ++purges; };
        s.prewarmFormatter = [this] { ++prewarms; };
        s.queueDriveSync = [this](const QString& reason) { syncReasons.append(reason); };
        s.applyTelemetryChoice = [this](bool on) { telemetryChoices.append(on); };
        s.drawAppIcon = [this](ColorTheme, AppIconStyle) { ++iconsDrawn; };
        // The function is copied when start runs, so a test sets exportTranscriptions before
        // calling start.
        s.exportTranscriptionsWithoutFolder = exportTranscriptions;
        return s;
    }

    AppState& start()
    {
        // The old state goes first, so two states never work on one store at the same time.
        state.reset();
        AppState::Options options;
        options.store = store.get();
        options.personalDictionaryPath = dictionaryPath;
        options.documentsDirectory = documents;
        options.services = services();
        options.timing = timing;
        state = std::make_unique<AppState>(std::move(options));
        return *state;
    }

    // A new process: the state and the store are closed and opened again.
    AppState& restart()
    {
        state.reset();
        store = std::make_unique<DefaultsStore>(storePath);
        return start();
    }

    QString exportRoot() const { return QDir(documents).filePath(QStringLiteral("Wendle")); }

    QStringList logLines() const
    {
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // A line such as "[x] Saved" becomes "Saved"; lines that lack the bracket or the "] "
            // are skipped.
            const qsizetype close = line.indexOf("] ");
            if (!line.isEmpty() && line.startsWith('[') && close > 0)
                lines.append(QString::fromUtf8(line.mid(close + 2)));
        }
        return lines;
    }

    bool logged(const QString& line) const { return logLines().contains(line); }

    int countWrites(const QString& key) const { return writes.value(key); }
    void watchWrites()
    {
        // The store is the connection's context, so the counting ends when restart replaces the
        // store; a test must call watchWrites again after that.
        QObject::connect(store.get(), &DefaultsStore::written, store.get(), [this](const QString& key) { ++writes[key]; });
    }

    void storeJson(const QString& key, const char* json) { store->setData(key, QByteArray(json)); }
    QJsonDocument storedJson(const QString& key) const
    {
        // A missing key gives an empty array, which parses to a null document.
        return QJsonDocument::fromJson(store->data(key).value_or(QByteArray()));
    }

    QString root, storePath, documents, dictionaryPath, logPath;
    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    // Short timings keep waits brief; subclasses change fields here, such as saveRetry, before
    // calling start.
    AppStateTiming timing{std::chrono::milliseconds(20), std::chrono::milliseconds(60), std::chrono::milliseconds(30)};
    std::atomic<int> purges{0};
    int prewarms = 0;
    int iconsDrawn = 0;
    QStringList syncReasons;
    QList<bool> telemetryChoices;
    QHash<QString, int> writes;
    std::function<QList<std::pair<QUuid, QString>>(QList<FileTranscriptionEntry>, QString)> exportTranscriptions;
};
