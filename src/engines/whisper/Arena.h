#pragma once

#include "engines/whisper/PageBuffer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace wendle::whisper {

// The working memory of an engine's forward passes: activations, scores and
// scratch are taken from it front to back and given back all at once when
// the Scope they were taken in ends, so one set of pages serves every layer,
// and every later call of the same size, without going back to the kernel.
// (A fresh large buffer per step is mapped, faulted in page by page and
// unmapped again; with several threads faulting at once that costs more
// than the arithmetic.)
//
// One thread takes and gives back; what was taken may be shared with the
// pool's threads. A call that needs more than the arena holds gets the rest
// in blocks of its own; once it has given everything back the arena grows
// to the most ever taken, so the next call fits whole.
class Arena {
public:
    // What every buffer taken is aligned to (a cache line: buffers handed to
    // different threads never share one).
    static constexpr std::size_t kAlignment = 64;

    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Everything taken while a Scope lives is given back when it ends.
    class Scope {
    public:
        explicit Scope(Arena& arena) : arena_(arena), mark_(arena.used_) {}
        ~Scope() { arena_.rewind(mark_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Arena& arena_;
        std::size_t mark_;
    };

    // `count` values of T, uninitialised (unless the pages are new, which
    // read as zero), 64-byte aligned.
    template <typename T>
    T* take(std::size_t count)
    {
        return static_cast<T*>(takeBytes(count * sizeof(T)));
    }

    // Room for `bytes` without a further mapping; only while nothing is
    // taken (it may move the pages).
    void reserve(std::size_t bytes);
    // Hands the pages back to the system at once (they read as zero after),
    // for a stage that is over while another needs the memory.
    void release();
    // Lets the system take the pages back when it needs memory; until then
    // the next call reuses them without a fault. For between calls.
    void relax();
    // Maps every page of the room at once, for a call about to write it
    // whole: one call instead of a fault per page.
    void populate() { pages_.populate(); }

    std::size_t capacity() const { return pages_.size(); }
    // The most ever taken at once.
    std::size_t highWater() const { return highWater_; }

private:
    void* takeBytes(std::size_t bytes);
    void rewind(std::size_t mark);

    PageBuffer pages_;
    std::size_t used_ = 0;
    std::size_t highWater_ = 0;
    // Blocks beyond the arena's room, each with the mark it was taken at.
    struct Spill {
        std::size_t mark;
        PageBuffer pages;
    };
    std::vector<Spill> spills_;
};

// The arenas of a model that several calls may use at once: each call
// leases one for its duration and gets back one an earlier call already
// sized, so a model that serves one call at a time keeps one arena.
class ArenaShelf {
public:
    class Lease {
    public:
        Lease(ArenaShelf& shelf, std::unique_ptr<Arena> arena) : shelf_(shelf), arena_(std::move(arena)) {}
        ~Lease() { shelf_.giveBack(std::move(arena_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Arena& operator*() const { return *arena_; }

    private:
        ArenaShelf& shelf_;
        std::unique_ptr<Arena> arena_;
    };

    Lease lease();

private:
    void giveBack(std::unique_ptr<Arena> arena);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Arena>> idle_;
};

}  // namespace wendle::whisper
