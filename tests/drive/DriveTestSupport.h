#pragma once

#include "FakeDriveServer.h"
#include "FakeGoogleOAuth.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "cloud/CloudClock.h"
#include "drive/DriveEndpoints.h"
#include "drive/DriveSyncService.h"

#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace wendle::test {

// Retry waits pass at once and are written down; `duringWait` runs inside
// each, for what a user does while a run waits.
class RecordingClock final : public CloudClock {
public:
    std::chrono::milliseconds now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancellationToken> cancel) override;
    QList<std::chrono::milliseconds> waits;
    std::function<void()> duringWait;

private:
    std::chrono::milliseconds m_now{0};
};

inline const QString kClientId = QStringLiteral("client-123.apps.example");
inline const QString kClientSecret = QStringLiteral("secret-456");

DriveEndpoints endpointsFor(FakeGoogleOAuth& oauth, FakeDriveServer& drive);
// The drive fakes' addresses as the app reads them from the environment.
void exportEndpoints(FakeGoogleOAuth& oauth, FakeDriveServer& drive);
void writeFile(const QString& path, const QByteArray& content);
// What a browser shows for one address: one GET, redirects not followed.
struct BrowserPage {
    int status = 0;
    QByteArray body;
    QUrl location;
};
BrowserPage browse(const QUrl& url);

// The Drive sign-in in the keyring, once every keyring call made before has landed.
std::optional<QString> storedRefreshToken();
void storeRefreshToken(const QString& token);
void removeStoredRefreshToken();
QStringList logLines();

// A central state over a real SQLite store with an output folder in the
// test's private folder, the two fakes, and a sync service pointed at them.
class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    AppState& state() { return *m_state; }
    DriveSyncService& service() { return *m_service; }
    QString outputRoot() const { return m_outputRoot; }
    void makeService();
    // A new process on the same store and keyring.
    void restart();

    // Signed in as if through the browser: refresh token stored, mirror on.
    void signInDirectly();
    // Queues a run and waits until no run is active.
    void sync(const QString& reason = QStringLiteral("manual"));
    void waitIdle();
    void put(const QString& relativePath, const QByteArray& content);
    // The untrashed "Wendle" folder's tree on the fake (one folder expected).
    QMap<QString, QByteArray> mirrored();
    int driveRequestsSince(qsizetype mark) const { return static_cast<int>(drive.requests().size() - mark); }

    FakeGoogleOAuth oauth{kClientId, kClientSecret};
    FakeDriveServer drive{[this](const QString& token) { return oauth.isValidAccessToken(token); }};
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>();
    QList<QUrl> openedUrls;
    std::function<bool(const QUrl&)> browser = [this](const QUrl& url) {
        openedUrls.append(url);
        return true;
    };
    QStringList events;
    std::chrono::milliseconds signInTimeout{std::chrono::seconds(20)};

private:
    QString m_root;
    QString m_outputRoot;
    std::unique_ptr<DefaultsStore> m_store;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<DriveSyncService> m_service;
};

}  // namespace wendle::test
