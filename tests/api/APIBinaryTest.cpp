#include "api/APITokenStore.h"

#include "RawHttp.h"
#include "app/CanonicalProvider.h"
#include "app/DefaultsStore.h"
#include "app/ProviderCredentialStore.h"
#include "models/records/CloudTranscriptionProvider.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using wendle::test::waitUntil;

// The real app as a client meets it: started on a test display with the
// API port set, it serves the public pages, makes and stores its token in
// the keyring on first need, lists its models (a cloud model ready only
// with its provider's key in the keyring) and speaks with the system voice.
TEST(APIBinaryTest, TheRunningAppServesTheLocalAPI)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    {
        const QString data = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("Wendle");
        QDir().mkpath(data);
        DefaultsStore store(QDir(data).filePath("defaults.sqlite3"));
        store.setInteger("apiServerPort", port);
    }
    // One provider's key, stored as the settings page stores it.
    ASSERT_TRUE(ProviderCredentialStore::backend().save(QStringLiteral("dg-binary-test"), CanonicalProvider::deepgram));

    QProcess app;
    app.setProcessEnvironment(wendle::test::appEnvironment());
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(WENDLE_BINARY, {});
    ASSERT_TRUE(app.waitForStarted());
    const auto stopApp = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(5000))
            app.kill();
    });

    // The server starts with the app, which on a loaded machine takes well over half a minute.
    ASSERT_TRUE(waitUntil([&] { return rawhttp::exchange(port, rawhttp::get("/health")).status == 200; },
                          std::chrono::seconds(120)))
        << app.readAll().toStdString();
    const rawhttp::Reply document = rawhttp::exchange(port, rawhttp::get("/openapi.json"));
    EXPECT_TRUE(document.body.contains(QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8()));
    const rawhttp::Reply script = rawhttp::exchange(port, rawhttp::get("/docs/scalar.js"));
    if (QFileInfo::exists(QFileInfo(WENDLE_BINARY).dir().filePath("Scalar/scalar.standalone.js")))
        EXPECT_EQ(script.status, 200);
    else
        EXPECT_EQ(script.status, 404);

    EXPECT_EQ(rawhttp::exchange(port, rawhttp::get("/v1/models", "guess")).status, 401);
    std::optional<QString> token;
    ASSERT_TRUE(waitUntil([&] { return (token = APITokenStore::read()).has_value(); }));

    const rawhttp::Reply models = rawhttp::exchange(port, rawhttp::get("/v1/models", *token));
    EXPECT_EQ(models.status, 200);
    const QJsonArray listed = QJsonDocument::fromJson(models.body).object().value("data").toArray();
    QStringList cloudListed;
    QStringList ready;
    for (const QJsonValue& model : listed) {
        const QString id = model.toObject().value("id").toString();
        if (CloudTranscriptionProviders::forModel(id))
            cloudListed << id;
        if (model.toObject().value("downloaded").toBool())
            ready << id;
    }
    // No model is on disk: every cloud model is listed, ready only where its key is.
    EXPECT_GT(cloudListed.size(), 1) << models.body.toStdString();
    EXPECT_EQ(ready, modelIds(CloudTranscriptionProvider::deepgram)) << models.body.toStdString();

    const QByteArray body = R"({"input":"Hello from the local API","response_format":"wav"})";
    const rawhttp::Reply speech = rawhttp::exchange(
        port, "POST /v1/audio/speech HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token->toUtf8()
                  + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                  + body);
    EXPECT_EQ(speech.status, 200) << speech.body.toStdString();
    EXPECT_EQ(speech.headers.value("content-type"), "audio/wav");
    EXPECT_EQ(speech.headers.value("content-disposition"), "attachment; filename=\"speech.wav\"");
    // The system voice's WAV is streamed as it is rendered.
    EXPECT_EQ(speech.headers.value("transfer-encoding"), "chunked");
    const std::optional<QByteArray> wav = rawhttp::unchunked(speech.body);
    ASSERT_TRUE(wav.has_value()) << "the chunked body is incomplete or malformed";
    EXPECT_TRUE(wav->startsWith("RIFF"));
    EXPECT_GT(wav->size(), 10000);
}

}  // namespace
