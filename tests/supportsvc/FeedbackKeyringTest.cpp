// A key saved in the desktop's secret store (a private gnome-keyring) and
// written into the log leaves only as "<token>".

#include "FakeHttpServer.h"
#include "FeedbackMessage.h"
#include "app/ProviderCredentialStore.h"
#include "base/WendleLog.h"
#include "support/ui/FeedbackPageModel.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using wendle::test::FakeResponse;
using wendle::test::waitUntil;

TEST(FeedbackKeyring, AKeyFromTheKeychainArrivesAsToken)
{
    const QString key = QStringLiteral("Dg7noPrefixKey0123456789");
    ASSERT_TRUE(ProviderCredentialStore::backend().save(key, CanonicalProvider::deepgram));
    WendleLog::setPath(QDir(wendle::test::scratchDir()).filePath("wendle.log"));
    WendleLog::log(QStringLiteral("[Cloud] request with key ") + key);

    wendle::test::FakeHttpServer server;
    server.route("POST", "/hook", {FakeResponse::text(200, "ok")});
    feedback_message::useWebhookOf(server);

    FeedbackPageModel page;  // the live log and keychain
    page.setCategory(int(FeedbackCategory::bugReport));
    page.setFeedbackText("crash");
    page.setEmail("ann@example.com");
    page.submitFeedback();
    ASSERT_TRUE(waitUntil([&] { return page.hasPendingConsent(); }));
    EXPECT_TRUE(page.consentPreview().contains("[Cloud] request with key <token>")) << page.consentPreview().toStdString();
    page.sendWithLog();
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    const QByteArray body = server.requests().first().body;
    EXPECT_TRUE(body.contains("request with key &lt;token&gt;")) << body.toStdString();
    EXPECT_FALSE(body.contains(key.toUtf8()));
}
