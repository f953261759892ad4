/*
 * Tests model downloads over HTTP against a local fake hub. The hub redirects the hub path to a
 * storage path and answers byte ranges. On request it can cut off, send HTML, claim a wrong total
 * or answer 404. Each download blocks, so runWhileServing runs it on a worker thread while this
 * thread waits for it. The hub records every request as its path and range start, which lets tests
 * check redirects and resumes. The tests check what ends up at the destination and in its .part
 * file after success, interruption, refusal and cancellation, and that the engine downloads a
 * variant only once.
 */
#include "TestModel.h"

#include "engines/whisper/ModelDownload.h"
#include "engines/whisper/WhisperEngine.h"

#include "support/TestSupport.h"

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace wendle::whisper;

namespace {

// The path a download URL ends in. The fake hub answers it only with a redirect to /storage/blob,
// so a request that reaches the file has followed one redirect.
constexpr const char* kHubPath = "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin";

// A model hub on 127.0.0.1 that serves one file the way the public hub does
// (with Range support and a redirect to its storage), and can misbehave on
// request.
class FakeHub {
public:
    // Normal serves the file. CutAfter announces the whole body, sends only cutAfter bytes, then
    // switches back to Normal. Html sends a page typed as HTML, and HtmlBodyOnly sends a page
    // typed as binary. WrongTotal adds 100 to the total in Content-Range. NotFound answers 404 for
    // the file.
    enum class Mode { Normal, CutAfter, Html, HtmlBodyOnly, WrongTotal, NotFound };

    explicit FakeHub(QByteArray file) : file_(std::move(file))
    {
        // Port 0 lets the system pick a free port, which url() later reads back through
        // serverPort().
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // Drains every pending connection, since one newConnection signal may stand for
            // several sockets; each socket deletes itself on disconnect and passes its data to
            // onData.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
            }
        });
    }

    // Ends in a slash, so requestFor appends the hub path without its leading slash.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"; }

    Mode mode = Mode::Normal;
    qint64 cutAfter = 0;
    // The range part is the Range start offset, or -1 when the request had no Range header; tests
    // compare these strings to check the redirect and the resume offset.
    std::vector<std::string> requests;  // "path range"
    const QByteArray& file() const { return file_; }

private:
    void onData(QTcpSocket* socket)
    {
        // Request bytes may arrive in pieces, so they pile up per socket until the blank line that
        // ends the headers has arrived.
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = pending.split('\n');
        // The request line reads like "GET /path HTTP/1.1", so the second word is the path;
        // value(1) gives an empty array if there is no second word.
        const QByteArray path = lines[0].split(' ').value(1);
        qint64 from = -1;
        // Take a header such as "Range: bytes=300000-\r". The text after the 13-character prefix
        // is trimmed of its carriage return and loses its last character, the dash, which leaves
        // 300000.
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("range: bytes="))
                from = line.mid(13).trimmed().chopped(1).toLongLong();
        requests.push_back(path.toStdString() + " " + std::to_string(from));
        // The buffer is dropped once the request is parsed; every reply closes the connection, so
        // each socket carries one request.
        buffers_.remove(socket);

        // The hub path redirects in every mode, so the modes only change what storage returns.
        if (path == kHubPath) {
            reply(socket, "302 Found", {"Location: /storage/blob"}, {});
            return;
        }
        if (path != "/storage/blob" || mode == Mode::NotFound) {
            reply(socket, "404 Not Found", {"Content-Type: text/plain"}, "Entry not found");
            return;
        }
        if (mode == Mode::Html) {
            reply(socket, "200 OK", {"Content-Type: text/html; charset=utf-8"}, "<!DOCTYPE html><html>Sign in</html>");
            return;
        }
        if (mode == Mode::HtmlBodyOnly) {
            reply(socket, "200 OK", {"Content-Type: application/octet-stream"}, "<!DOCTYPE html><html>Oops</html>");
            return;
        }
        // A Range start of 0 and no Range at all both get the whole file with 200; only a positive
        // start gets 206 and a Content-Range. For a 1000-byte file resumed at 300, the range
        // header reads "bytes 300-999/1000", or "/1100" under WrongTotal.
        const qint64 start = from > 0 ? from : 0;
        QByteArray body = file_.mid(start);
        std::vector<QByteArray> headers = {"Content-Type: application/octet-stream"};
        const qint64 total = mode == Mode::WrongTotal ? file_.size() + 100 : file_.size();
        if (from > 0)
            headers.push_back("Content-Range: bytes " + QByteArray::number(start) + "-" + QByteArray::number(file_.size() - 1)
                              + "/" + QByteArray::number(total));
        if (mode == Mode::CutAfter) {
            // Announce everything, send part of it, hang up.
            headers.push_back("Content-Length: " + QByteArray::number(body.size()));
            // Built by hand rather than through reply(), so that Content-Length names the full
            // body while only cutAfter bytes follow.
            QByteArray head = "HTTP/1.1 " + QByteArray(from > 0 ? "206 Partial Content" : "200 OK") + "\r\n";
            for (const QByteArray& h : headers)
                head += h + "\r\n";
            socket->write(head + "\r\n" + body.left(cutAfter));
            socket->disconnectFromHost();
            // Resetting the mode lets the next attempt, as in the resume tests, receive the rest
            // of the file normally.
            mode = Mode::Normal;
            return;
        }
        reply(socket, from > 0 ? "206 Partial Content" : "200 OK", headers, body);
    }

    void reply(QTcpSocket* socket, const QByteArray& status, std::vector<QByteArray> headers, const QByteArray& body)
    {
        // Every reply closes the connection and sets Content-Length from the body actually sent.
        QByteArray head = "HTTP/1.1 " + status + "\r\nConnection: close\r\n";
        headers.push_back("Content-Length: " + QByteArray::number(body.size()));
        for (const QByteArray& h : headers)
            head += h + "\r\n";
        socket->write(head + "\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QByteArray file_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// Reads a whole file as bytes; if the file cannot be opened, the stream yields nothing and the
// result is empty.
QByteArray readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The served file is a test model written to a fresh folder, so downloaded bytes can be compared
// with it exactly.
QByteArray modelBytes() { return readAll(test::writeTestModel({}, test::freshFolder("hubfile"))); }

// Runs a blocking download on its own thread while the fake hub answers on
// this one.
template <typename Fn>
auto runWhileServing(Fn fn)
{
    // Optional because the call's result type may have no default constructor; it is filled on the
    // worker thread.
    std::optional<decltype(fn())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(fn());
        done = true;
    });
    // join() waits for the worker even when the 60-second wait timed out, so result has been set
    // before it is read.
    const bool finished = wendle::test::waitUntil([&] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    EXPECT_TRUE(finished);
    return std::move(*result);
}

// Reports are appended from the download thread, so each append takes the mutex.
struct Progress {
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
};

DownloadRequest requestFor(const FakeHub& hub, const std::string& destination, Progress* progress = nullptr)
{
    DownloadRequest r;
    // The leading slash of kHubPath is cut because url() already ends in one.
    r.url = hub.url() + std::string(kHubPath).substr(1);
    r.destination = destination;
    r.fetcher = makePlainHttpFetcher();
    if (progress)
        r.progress = [progress](std::int64_t received, std::int64_t total) {
            std::lock_guard lock(progress->mutex);
            progress->reports.emplace_back(received, total);
        };
    return r;
}

TEST(Download, FetchesTheModelWithProgressThroughARedirect)
{
    FakeHub hub(modelBytes());
    const std::string destination = test::freshFolder("dl") + "/ggml-tiny.en.bin";
    Progress progress;
    const Status status = runWhileServing([&] { return downloadModelFile(requestFor(hub, destination, &progress)); });
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(readAll(destination), hub.file());
    // The .part file is where bytes are gathered; after success only the finished file may remain.
    EXPECT_FALSE(std::filesystem::exists(destination + ".part"));
    ASSERT_GE(progress.reports.size(), 2u);
    for (std::size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_GE(progress.reports[i].first, progress.reports[i - 1].first);
    EXPECT_EQ(progress.reports.back(), std::make_pair(std::int64_t(hub.file().size()), std::int64_t(hub.file().size())));
    // One request to the hub path and one to storage after the redirect, neither carrying a Range
    // header.
    EXPECT_EQ(hub.requests, (std::vector<std::string>{std::string(kHubPath) + " -1", "/storage/blob -1"}));
}

TEST(Download, ResumesAnInterruptedTransfer)
{
    FakeHub hub(modelBytes());
    const std::string destination = test::freshFolder("resume") + "/ggml-tiny.en.bin";
    hub.mode = FakeHub::Mode::CutAfter;
    // 300000 bytes reach the .part before the hub hangs up, and CutAfter then resets to Normal for
    // the second call.
    hub.cutAfter = 300000;
    const Status first = runWhileServing([&] { return downloadModelFile(requestFor(hub, destination)); });
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().kind, WhisperError::Kind::Network);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_EQ(std::filesystem::file_size(destination + ".part"), 300000u);

    const Status second = runWhileServing([&] { return downloadModelFile(requestFor(hub, destination)); });
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(readAll(destination), hub.file());
    // The retry asks storage for bytes from 300000 on, the size of the kept part, instead of
    // starting over.
    EXPECT_EQ(hub.requests.back(), "/storage/blob 300000");
}

// A hub whose name does not resolve is a machine off the network, not a
// transfer that broke off: the message says so and nothing is left behind.
TEST(Download, AnUnresolvableHubSaysTheMachineSeemsOffline)
{
    const std::string destination = test::freshFolder("offline") + "/ggml-tiny.en.bin";
    DownloadRequest request;
    // The .invalid top-level domain is reserved and never resolves, so this test needs no server.
    request.url = "http://model-hub.invalid/ggml-tiny.en.bin";
    request.destination = destination;
    request.fetcher = makePlainHttpFetcher();
    const Status status = downloadModelFile(request);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, WhisperError::Kind::Network);
    EXPECT_NE(status.error().message.find("seems to be offline"), std::string::npos) << status.error().message;
    EXPECT_EQ(status.error().message.find("interrupted"), std::string::npos) << status.error().message;
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST(Download, RefusesWhatIsNotTheModel)
{
    const struct {
        const char* name;
        FakeHub::Mode mode;
        WhisperError::Kind kind;
        const char* message;
        // partKept says whether a .part file should remain after the refusal; every listed case
        // expects none.
        bool partKept;
    } cases[] = {
        {"html page", FakeHub::Mode::Html, WhisperError::Kind::BadDownload, "web page", false},
        {"html body", FakeHub::Mode::HtmlBodyOnly, WhisperError::Kind::BadDownload, "web page", false},
        {"missing file", FakeHub::Mode::NotFound, WhisperError::Kind::Network, "HTTP status 404", false},
    };
    // Each case gets its own hub and folder, so requests and leftover files from one case cannot
    // affect the next.
    for (const auto& c : cases) {
        FakeHub hub(modelBytes());
        hub.mode = c.mode;
        const std::string destination = test::freshFolder(std::string("refuse-") + c.name) + "/ggml-tiny.en.bin";
        const Status status = runWhileServing([&] { return downloadModelFile(requestFor(hub, destination)); });
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().kind, c.kind) << c.name;
        EXPECT_NE(status.error().message.find(c.message), std::string::npos) << c.name << ": " << status.error().message;
        EXPECT_FALSE(std::filesystem::exists(destination)) << c.name;
        EXPECT_EQ(std::filesystem::exists(destination + ".part"), c.partKept) << c.name;
    }
}

TEST(Download, AWrongSizeNeverReachesItsPlace)
{
    FakeHub hub(modelBytes());
    const std::string destination = test::freshFolder("size") + "/ggml-tiny.en.bin";
    hub.mode = FakeHub::Mode::CutAfter;
    // The first attempt is cut after 1000 bytes and leaves a part. The second attempt therefore
    // sends a Range and receives the inflated Content-Range total.
    hub.cutAfter = 1000;
    EXPECT_FALSE(runWhileServing([&] { return downloadModelFile(requestFor(hub, destination)); }).ok());
    // The resumed part claims a total the bytes never reach.
    hub.mode = FakeHub::Mode::WrongTotal;
    const Status status = runWhileServing([&] { return downloadModelFile(requestFor(hub, destination)); });
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("bytes"), std::string::npos) << status.error().message;
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST(Download, CancelStopsTheTransferAndKeepsThePart)
{
    FakeHub hub(modelBytes());
    const std::string destination = test::freshFolder("cancel") + "/ggml-tiny.en.bin";
    std::atomic<bool> cancel{false};
    DownloadRequest request = requestFor(hub, destination);
    request.cancel = &cancel;
    // Replaces the recording callback, so the first report with any bytes received raises the
    // cancel flag partway through the transfer.
    request.progress = [&](std::int64_t received, std::int64_t) {
        if (received > 0)
            cancel = true;
    };
    const Status status = runWhileServing([&] { return downloadModelFile(request); });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind, WhisperError::Kind::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_TRUE(std::filesystem::exists(destination + ".part"));
}

TEST(Download, EngineFetchesAVariantOnceAndThenLoadsItFromDisk)
{
    FakeHub hub(modelBytes());
    const std::string base = test::freshFolder("models");
    EngineConfig config;
    config.variant = "openai_whisper-tiny.en";
    config.hubUrl = hub.url();
    config.downloadBase = base;
    auto engine = runWhileServing([&] { return WhisperEngine::create(config); });
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    EXPECT_EQ(engine.value()->modelFolder(), base + "/openai_whisper-tiny.en");
    EXPECT_EQ(readAll(engine.value()->modelPath()), hub.file());
    // Counting requests here shows that the second create reaches the hub not at all, because the
    // variant is already on disk.
    const std::size_t requests = hub.requests.size();

    auto again = runWhileServing([&] { return WhisperEngine::create(config); });
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(hub.requests.size(), requests);

    // Without permission to download, a missing variant is a clear error.
    config.downloadBase = test::freshFolder("empty-models");
    config.downloadAllowed = false;
    // Called directly, without runWhileServing, since no download and so no hub answer is
    // expected.
    auto refused = WhisperEngine::create(config);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("not downloaded"), std::string::npos);
}

TEST(Download, SecureAddressesNeedTheApplicationsFetcher)
{
    DownloadRequest request;
    // An https address given to the plain HTTP fetcher; the failure message must name HTTPS.
    request.url = "https://127.0.0.1:1/model.bin";
    request.destination = test::freshFolder("https") + "/model.bin";
    request.fetcher = makePlainHttpFetcher();
    const Status status = downloadModelFile(request);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("HTTPS"), std::string::npos);
}

}  // namespace
