#pragma once

#include "FakeHttpServer.h"

#include "cloud/CloudContext.h"
#include "cloud/CloudTranscriptionError.h"

#include <QHash>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include <ostream>

// Readable failure messages for Qt text types.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << "[";
    for (const QString& text : list)
        *os << "\n  \"" << text.toStdString() << "\"";
    *os << "]";
}

namespace wendle::test {

// Time that passes only when the code under test waits: every wait is
// recorded and completes at once, so deadlines of minutes run in
// milliseconds.
class VirtualClock final : public CloudClock {
public:
    std::chrono::milliseconds now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancellationToken> cancel) override;

    const std::vector<std::chrono::milliseconds>& waits() const { return m_waits; }
    // Called at the start of every wait, with its length.
    std::function<void(std::chrono::milliseconds)> onSleep;

private:
    std::chrono::milliseconds m_now{0};
    std::vector<std::chrono::milliseconds> m_waits;
};

class ScriptedKeySource final : public CloudKeySource {
public:
    std::optional<QString> loadKey(CloudTranscriptionProvider provider) const override;
    QHash<CloudTranscriptionProvider, QString> keys;
    mutable int reads = 0;
};

// A context whose every provider host is the fake server, with a key for
// every provider and a virtual clock.
struct TestCloud {
    FakeHttpServer server;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ScriptedKeySource> keys = std::make_shared<ScriptedKeySource>();
    CloudContext context;

    TestCloud();
    // Log messages written since this cloud was made, those with the prefix.
    QStringList log(const QString& prefix = {}) const;

private:
    qsizetype m_logStart = 0;
};

// The outcome of running a task to its end on the event loop.
template<typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;

    template<typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    bool cancelled() const { return errorAs<CloudCancelledError>().has_value(); }
    std::optional<CloudTranscriptionError> cloudError() const { return errorAs<CloudTranscriptionError>(); }
};

template<typename T>
QCoro::Task<> captureInto(QCoro::Task<T> task, Outcome<T>* outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}

bool waitForOutcome(const std::function<bool()>& finished);

template<typename T>
Outcome<T> run(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    captureInto(std::move(task), &outcome);
    waitForOutcome([&outcome] { return outcome.finished; });
    return outcome;
}

// This process's log lines without their time stamps.
QStringList logMessages();
QStringList logMessagesStartingWith(const QString& prefix);

struct MultipartPart {
    QString name;
    std::optional<QString> fileName;
    QByteArray contentType;
    QByteArray content;
};
// The parts of a multipart/form-data body; fails the test on a malformed body.
QList<MultipartPart> parseMultipart(const QByteArray& body, const QByteArray& contentTypeHeader);
// Fields without files, by name.
QHash<QString, QString> multipartFields(const QList<MultipartPart>& parts);

std::vector<float> toneClip(int samples);

}  // namespace wendle::test
