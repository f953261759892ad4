#pragma once

#include <QHash>
#include <QUuid>

#include <coroutine>
#include <deque>

// One serial queue of file work per meeting: exporting its folder, writing
// its summary (and renaming or deleting it) never overlap for one meeting,
// so a slow export cannot land after a newer summary. Main thread only.
class MeetingFileQueue {
public:
    // Held for the length of one piece of file work; the next waiter resumes
    // when it is released.
    class Lease {
    public:
        Lease(MeetingFileQueue* queue, QUuid id) : m_queue(queue), m_id(id) {}
        Lease(Lease&& other) noexcept : m_queue(other.m_queue), m_id(other.m_id) { other.m_queue = nullptr; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

    private:
        MeetingFileQueue* m_queue;
        QUuid m_id;
    };

    struct Awaiter {
        MeetingFileQueue* queue;
        QUuid id;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);
        Lease await_resume() { return Lease(queue, id); }
    };

    // co_await acquire(id) gives the lease once earlier work is done.
    Awaiter acquire(const QUuid& id) { return Awaiter{this, id}; }
    bool isBusy(const QUuid& id) const { return m_slots.contains(id); }

private:
    void release(const QUuid& id);

    struct Slot {
        std::deque<std::coroutine_handle<>> waiters;
    };
    QHash<QUuid, Slot> m_slots;  // present while held
};
