#include "meetings/MeetingFileQueue.h"

#include <QTimer>

MeetingFileQueue::Lease::~Lease()
{
    if (m_queue)
        m_queue->release(m_id);
}

bool MeetingFileQueue::Awaiter::await_ready()
{
    if (queue->m_slots.contains(id))
        return false;
    queue->m_slots.insert(id, Slot{});
    return true;
}

void MeetingFileQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    queue->m_slots[id].waiters.push_back(waiter);
}

void MeetingFileQueue::release(const QUuid& id)
{
    auto slot = m_slots.find(id);
    if (slot == m_slots.end())
        return;
    if (slot->waiters.empty()) {
        m_slots.erase(slot);
        return;
    }
    // The slot stays held and passes to the next waiter, resumed from the
    // event loop rather than inside the releasing coroutine's destructor.
    const std::coroutine_handle<> next = slot->waiters.front();
    slot->waiters.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}
