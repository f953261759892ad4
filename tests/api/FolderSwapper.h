#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// Exchanges two names (a folder and a link to a folder elsewhere) over and
// over on a thread of its own, as fast as it can, until stopped: what a
// check of a path and a later use of it would race against.
class FolderSwapper {
public:
    FolderSwapper(const QString& a, const QString& b)
        : m_thread([this, a = QFile::encodeName(a), b = QFile::encodeName(b)] {
            while (!m_stop.load()) {
                ::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
                ++m_swaps;
            }
        })
    {
    }
    ~FolderSwapper() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int swaps() const { return m_swaps.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};
