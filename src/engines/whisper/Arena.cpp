/*
 * Bump allocation for Arena: takeBytes hands out aligned slices of one page buffer front to back,
 * or separate spill blocks once the room is short, and rewind drops everything after a Scope's
 * mark. ArenaShelf keeps idle arenas under a mutex, so each lease reuses an arena an earlier call
 * already sized.
 */
#include "engines/whisper/Arena.h"

#include <sys/mman.h>

#include <algorithm>

namespace wendle::whisper {

namespace {

// Rounds up to a multiple of kAlignment: 100 bytes gives (100 + 63) / 64 * 64 = 128.
std::size_t aligned(std::size_t bytes) { return (bytes + Arena::kAlignment - 1) / Arena::kAlignment * Arena::kAlignment; }

}  // namespace

void* Arena::takeBytes(std::size_t bytes)
{
    bytes = aligned(std::max<std::size_t>(bytes, 1));
    void* taken = nullptr;
    // Once any spill exists, every later take spills too, because used_ then counts bytes that are
    // not in pages_ and is no longer a valid offset into it.
    if (spills_.empty() && used_ + bytes <= pages_.size()) {
        taken = static_cast<char*>(pages_.data()) + used_;
    } else {
        // The spill keeps the used_ it was taken at, so rewinding to that mark or earlier frees
        // it.
        spills_.push_back(Spill{used_, PageBuffer()});
        spills_.back().pages.reserve(bytes);
        taken = spills_.back().pages.data();
    }
    used_ += bytes;
    highWater_ = std::max(highWater_, used_);
    return taken;
}

void Arena::rewind(std::size_t mark)
{
    while (!spills_.empty() && spills_.back().mark >= mark)
        spills_.pop_back();
    used_ = mark;
    // Growing only when nothing is taken matters because reserve may move the pages; growing to
    // highWater_ lets the next call of the same size fit without spills.
    if (used_ == 0 && highWater_ > pages_.size())
        pages_.reserve(highWater_);
}

void Arena::reserve(std::size_t bytes)
{
    if (used_ == 0)
        pages_.reserve(aligned(bytes));
}

void Arena::release() { pages_.release(); }

void Arena::relax()
{
    if (pages_.data())
        madvise(pages_.data(), pages_.size(), MADV_FREE);
}

ArenaShelf::Lease ArenaShelf::lease()
{
    std::unique_ptr<Arena> arena;
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            arena = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!arena)
        arena = std::make_unique<Arena>();
    return Lease(*this, std::move(arena));
}

void ArenaShelf::giveBack(std::unique_ptr<Arena> arena)
{
    // Relaxing happens outside the lock, before the arena can be leased again.
    arena->relax();
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(arena));
}

}  // namespace wendle::whisper
