#include "meetings/MeetingFileQueue.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// Stands for a file operation on a worker thread: the work stays suspended
// until the test lets it finish.
struct Gate {
    struct Awaiter {
        Gate* gate;
        bool await_ready() const { return gate->opened; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->waiter = waiter; }
        void await_resume() const {}
    };
    Awaiter passed() { return Awaiter{this}; }
    void open()
    {
        opened = true;
        if (std::coroutine_handle<> waiting = std::exchange(waiter, {}))
            waiting.resume();
    }

    std::coroutine_handle<> waiter;
    bool opened = false;
};

// One piece of file work for a meeting, holding its turn across the operation.
QCoro::Task<void> fileWork(MeetingFileQueue* queue, QUuid id, Gate* gate, QStringList* events, QString name)
{
    MeetingFileQueue::Awaiter turn = queue->acquire(id);
    const MeetingFileQueue::Lease lease = co_await turn;
    events->append(name + QStringLiteral(" starts"));
    Gate::Awaiter operation = gate->passed();
    co_await operation;
    events->append(name + QStringLiteral(" ends"));
}

TEST(MeetingFileQueue, WorkOnOneMeetingRunsInTurnAndOtherMeetingsDoNotWait)
{
    MeetingFileQueue queue;
    const QUuid meeting = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    QStringList events;
    Gate exportGate, summaryGate, otherGate;
    QCoro::Task<void> exporting = fileWork(&queue, meeting, &exportGate, &events, "export");
    QCoro::Task<void> summary = fileWork(&queue, meeting, &summaryGate, &events, "summary");
    QCoro::Task<void> elsewhere = fileWork(&queue, other, &otherGate, &events, "other");
    EXPECT_EQ(events, (QStringList{"export starts", "other starts"}));
    EXPECT_TRUE(queue.isBusy(meeting));

    exportGate.open();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return events.contains("summary starts"); }));
    summaryGate.open();
    otherGate.open();
    EXPECT_EQ(events, (QStringList{"export starts", "other starts", "export ends", "summary starts", "summary ends",
                                   "other ends"}));
    EXPECT_FALSE(queue.isBusy(meeting));
    EXPECT_FALSE(queue.isBusy(other));
}

TEST(MeetingFileQueue, LeasesAndWaitersOutliveTheQueue)
{
    // The service that owns the queue may go while its file work is suspended:
    // the work resumes later, releases its turn, and the next waiter still runs.
    auto queue = std::make_unique<MeetingFileQueue>();
    const QUuid meeting = QUuid::createUuid();
    QStringList events;
    Gate exportGate, summaryGate;
    QCoro::Task<void> exporting = fileWork(queue.get(), meeting, &exportGate, &events, "export");
    QCoro::Task<void> summary = fileWork(queue.get(), meeting, &summaryGate, &events, "summary");
    queue.reset();

    exportGate.open();
    EXPECT_EQ(events, (QStringList{"export starts", "export ends"}));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return events.contains("summary starts"); }))
        << "the waiter behind a released lease gets its turn";
    summaryGate.open();
    EXPECT_EQ(events.last(), "summary ends");
}

}  // namespace
