#pragma once

#include <QHash>
#include <QUuid>

#include <coroutine>
#include <deque>
#include <memory>

// One serial queue of file work per meeting: exporting its folder, writing
// its summary (and renaming or deleting it) never overlap for one meeting,
// so a slow export cannot land after a newer summary. Main thread only.
//
// The queue's turns are shared by the queue and every lease and waiter: work
// suspended across a file operation may end after the service that owns the
// queue is gone, and its lease must still find the turns it releases.
class MeetingFileQueue {
    struct Turns;

public:
    // Held for the length of one piece of file work; the next waiter resumes
    // when it is released.
    class Lease {
    public:
        Lease(std::shared_ptr<Turns> turns, QUuid id) : m_turns(std::move(turns)), m_id(id) {}
        Lease(Lease&& other) noexcept = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

    private:
        std::shared_ptr<Turns> m_turns;
        QUuid m_id;
    };

    struct Awaiter {
        std::shared_ptr<Turns> turns;
        QUuid id;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);
        Lease await_resume() { return Lease(turns, id); }
    };

    // co_await acquire(id) gives the lease once earlier work is done.
    Awaiter acquire(const QUuid& id) { return Awaiter{m_turns, id}; }
    bool isBusy(const QUuid& id) const { return m_turns->held.contains(id); }

private:
    struct Slot {
        std::deque<std::coroutine_handle<>> waiters;
    };
    struct Turns {
        QHash<QUuid, Slot> held;  // present while held
        void release(const QUuid& id);
    };
    std::shared_ptr<Turns> m_turns = std::make_shared<Turns>();
};
