/*
 * Checks that only the first SingleInstance to claim() a name keeps it: a later claim connects to
 * the running one, sends its request, an activation or a command string, and returns false.
 * RunningInstance keeps the winning instance on a QThread of its own, so the test thread can make
 * blocking later claims that the other thread answers. Further tests cover a stale file at the
 * socket path, a server that never reads, activation handlers that run nested event loops, and
 * names that must not meet.
 */
#include "platform/desktop/SingleInstance.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// The running instance lives on a thread of its own, as it would in another
// process, so the blocking hand-shake of a second launch can be answered.
class RunningInstance {
public:
    // `onActivation` runs on the instance's thread for each activation, as
    // the app's handler runs on its user interface thread.
    explicit RunningInstance(const QString& name, std::function<void()> onActivation = {})
    {
        // Started first so the blocking invocations below have a running thread to execute on.
        m_thread.start();
        m_instance = std::make_unique<SingleInstance>(name);
        // From here its socket events are handled on m_thread while the test thread sits in a
        // later claim().
        m_instance->moveToThread(&m_thread);
        // The direct connection runs the handler on the instance's thread; activations is atomic
        // because the test thread reads it.
        QObject::connect(m_instance.get(), &SingleInstance::activationRequested, m_instance.get(),
                         [this, onActivation] {
                             if (onActivation)
                                 onActivation();
                             ++activations;
                         }, Qt::DirectConnection);
        QObject::connect(m_instance.get(), &SingleInstance::commandReceived, m_instance.get(),
                         [this](const QString& command) {
                             // The list is written on the instance's thread and read on the test
                             // thread, so both sides take the mutex.
                             std::lock_guard lock(m_commandsLock);
                             m_commands << command;
                         }, Qt::DirectConnection);
        // claim() runs on the instance's own thread, and the constructor blocks until it returns,
        // so claimed is set once construction ends.
        QMetaObject::invokeMethod(m_instance.get(), [this] { claimed = m_instance->claim(); },
                                  Qt::BlockingQueuedConnection);
    }
    ~RunningInstance()
    {
        // The instance is destroyed on its own thread before that thread is stopped.
        QMetaObject::invokeMethod(m_instance.get(), [this] { m_instance.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool claimed = false;
    std::atomic<int> activations = 0;
    QStringList commands()
    {
        // Returns a copy taken under the lock.
        std::lock_guard lock(m_commandsLock);
        return m_commands;
    }

private:
    std::mutex m_commandsLock;
    QStringList m_commands;
    QThread m_thread;
    std::unique_ptr<SingleInstance> m_instance;
};

TEST(SingleInstance, SecondLaunchAsksTheRunningInstanceAndStandsDown)
{
    RunningInstance first(QStringLiteral("wendle-test"));
    ASSERT_TRUE(first.claimed);

    SingleInstance second(QStringLiteral("wendle-test"));
    EXPECT_FALSE(second.claim());
    // Waits because the activation is handled on the other thread.
    EXPECT_TRUE(wendle::test::waitUntil([&] { return first.activations == 1; }));

    SingleInstance third(QStringLiteral("wendle-test"));
    EXPECT_FALSE(third.claim());
    EXPECT_TRUE(wendle::test::waitUntil([&] { return first.activations == 2; }));
}

TEST(SingleInstance, AnActivationThatSpinsTheEventLoopOutlivesTheRequestingSocket)
{
    // Showing the window runs nested event loops (keyring reads did). The
    // later launch hangs up meanwhile and its socket on this side is deleted;
    // the running instance must neither touch it nor stop answering.
    std::atomic<bool> requesterGone = false;
    std::atomic<int> nestedTurns = 0;
    // The handler spins a nested loop every 10 ms and quits only once the requester is gone and
    // more than 20 turns (at least 200 ms) have passed, so it outlasts the later launch.
    RunningInstance first(QStringLiteral("wendle-test"), [&] {
        QEventLoop nested;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, &nested, [&] {
            ++nestedTurns;
            if (requesterGone && nestedTurns > 20)
                nested.quit();
        });
        turn.start(10);
        nested.exec();
    });
    ASSERT_TRUE(first.claimed);

    for (int launch = 1; launch <= 3; ++launch) {
        requesterGone = false;
        nestedTurns = 0;
        {
            // Leaving this block destroys the later instance, closing its connection while the
            // handler is still spinning.
            SingleInstance later(QStringLiteral("wendle-test"));
            EXPECT_FALSE(later.claim());
        }
        requesterGone = true;
        // One more activation per launch shows the instance still answers after each requester has
        // gone.
        EXPECT_TRUE(wendle::test::waitUntil([&] { return first.activations == launch; })) << "launch " << launch;
    }
}

TEST(SingleInstance, BusyInstanceKeepsItsSocketAndTheLaterLaunchStandsDown)
{
    // A running instance too busy to answer: it listens but reads nothing yet.
    const QString path = SingleInstance(QStringLiteral("wendle-test")).socketPath();
    // Listens but reads nothing until the test asks below.
    QLocalServer busy;
    ASSERT_TRUE(busy.listen(path));

    SingleInstance later(QStringLiteral("wendle-test"), std::chrono::milliseconds(20));
    // Even with no answer from the busy server, claim() returns false and leaves its socket file
    // alone.
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(QFileInfo::exists(path)) << "the running instance's socket stays";
    ASSERT_TRUE(wendle::test::waitUntil([&] { return busy.hasPendingConnections(); }));
    QLocalSocket* request = busy.nextPendingConnection();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return request->canReadLine(); }));
    // The request stays buffered on the server's side until it finally reads.
    EXPECT_EQ(request->readLine(), "activate\n") << "the request waits for it";
}

TEST(SingleInstance, InstancesOfOtherNamesDoNotMeet)
{
    RunningInstance first(QStringLiteral("wendle-test"));
    SingleInstance other(QStringLiteral("wendle-other"));
    // A different name uses a different socket, so this claim wins and the first sees nothing.
    EXPECT_TRUE(other.claim());
    EXPECT_EQ(first.activations, 0);
}

TEST(SingleInstance, SocketLeftByACrashedInstanceIsTakenOver)
{
    SingleInstance instance(QStringLiteral("wendle-test"));
    {
        // A plain file at the socket path, like one left behind by a crashed instance; claim()
        // still succeeds over it.
        QFile stale(instance.socketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(instance.claim());

    // Now it answers later launches itself.
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    QThread thread;
    std::atomic<int> answer = -1;
    QObject worker;
    worker.moveToThread(&thread);
    thread.start();
    // The later claim runs on a worker thread because it blocks until an answer that the instance
    // on this thread must give while waitUntil runs.
    QMetaObject::invokeMethod(&worker, [&] {
        SingleInstance later(QStringLiteral("wendle-test"));
        answer = later.claim() ? 1 : 0;
    });
    EXPECT_TRUE(wendle::test::waitUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, 0);
    // Exactly one activation for the one later launch.
    EXPECT_EQ(activations.count(), 1);
    thread.quit();
    thread.wait();
}

}  // namespace

TEST(SingleInstance, ALaunchWithACommandHandsItToTheRunningInstanceWithoutActivatingIt)
{
    RunningInstance first(QStringLiteral("wendle-test-commands"));
    ASSERT_TRUE(first.claimed);

    SingleInstance start(QStringLiteral("wendle-test-commands"));
    // A claim carrying a command returns false, and the running instance receives the command
    // instead of an activation.
    EXPECT_FALSE(start.claim(QStringLiteral("start-dictation")));
    SingleInstance stop(QStringLiteral("wendle-test-commands"));
    EXPECT_FALSE(stop.claim(QStringLiteral("stop-dictation")));
    EXPECT_TRUE(wendle::test::waitUntil([&] { return first.commands().size() == 2; }));
    EXPECT_EQ(first.commands(), (QStringList{"start-dictation", "stop-dictation"})) << "in the order they were sent";
    EXPECT_EQ(first.activations, 0);
}

TEST(SingleInstance, ACommandWithNobodyRunningMakesThisLaunchTheInstance)
{
    SingleInstance launch(QStringLiteral("wendle-test-lone-command"));
    // With nobody running, a command does not stop this launch from claiming the name.
    EXPECT_TRUE(launch.claim(QStringLiteral("toggle-dictation")));
}
