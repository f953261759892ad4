#pragma once

#include <QTimer>

#include <functional>
#include <sys/types.h>

namespace wendle::test {

// Stops the test session's gnome-keyring with SIGSTOP, as one does that waits
// on an unlock prompt, and lets it go with SIGCONT. The keychain's time-out
// is cut to 3 s, so a read that waited for the stopped keyring on the window
// thread ends soon and says so in the log.
class HeldKeyring {
public:
    // Held until destroyed.
    HeldKeyring();
    // Let go at this thread's first event-loop turn at which `releaseWhen`
    // holds: a thread that waits on the keyring itself never turns, and the
    // keyring stays held.
    explicit HeldKeyring(std::function<bool()> releaseWhen);
    ~HeldKeyring();
    HeldKeyring(const HeldKeyring&) = delete;
    HeldKeyring& operator=(const HeldKeyring&) = delete;

    // For the constructor: let go at the next turn of the event loop.
    static std::function<bool()> atNextTurn();

    bool stopped() const { return m_stopped; }
    bool released() const { return m_released; }
    // How often this thread's event loop turned while the keyring was held.
    int turnsWhileHeld() const { return m_turns; }

private:
    void release();

    pid_t m_pid = 0;
    std::function<bool()> m_releaseWhen;
    bool m_stopped = false;
    bool m_released = false;
    int m_turns = 0;
    QTimer m_ticks;
};

}  // namespace wendle::test
