#include "meetings/MeetingFileQueue.h"

#include <QTimer>

MeetingFileQueue::Lease::~Lease()
{
    // A moved-from lease holds no turn and releases nothing.
    if (m_turns)
        m_turns->release(m_id);
}

bool MeetingFileQueue::Awaiter::await_ready()
{
    if (turns->held.contains(id))
        return false;
    turns->held.insert(id, Slot{});
    return true;
}

void MeetingFileQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    turns->held[id].waiters.push_back(waiter);
}

void MeetingFileQueue::Turns::release(const QUuid& id)
{
    auto slot = held.find(id);
    if (slot == held.end())
        return;
    if (slot->waiters.empty()) {
        held.erase(slot);
        return;
    }
    // The slot stays held and passes to the next waiter, resumed from the
    // event loop rather than inside the releasing coroutine's destructor.
    const std::coroutine_handle<> next = slot->waiters.front();
    slot->waiters.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}
