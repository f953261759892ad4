#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

namespace wendle::test {

// The keyring's own prompt (gcr-prompter's window) on the test's display,
// under run-with-services --keyring-prompting: a write with no login keyring
// makes it ask "Choose password for new keyring" and wait. A test sees
// whether it shows and answers it as a user would, with keys typed into it.
class KeyringPrompt {
public:
    // Whether the prompt's window is on the display now.
    static bool showing();
    // Waits until the prompt shows; whether it did within `limit`.
    static bool waitShown(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Answers "Choose password for new keyring" with `password`, typed twice;
    // whether the window went.
    static bool createKeyring(const QString& password);
    // Answers the unlock prompt of a locked keyring with its password; whether the window went.
    static bool unlock(const QString& password);
    // Presses Cancel (Escape); whether the window went.
    static bool cancel();
    // The prompt's window on the display now; empty when none shows.
    static QString window();
};

// Counts the prompts that show while it lives, from a thread of its own. A
// prompt is counted once however long it stays, and a look at the display
// that misses it now and then (the window walk can fail while other windows
// come and go) does not count it again: a prompt is new when its window is
// another, or when none showed for a few looks in a row.
class KeyringPromptWatch {
public:
    KeyringPromptWatch();
    ~KeyringPromptWatch();
    KeyringPromptWatch(const KeyringPromptWatch&) = delete;
    KeyringPromptWatch& operator=(const KeyringPromptWatch&) = delete;

    // How many prompts have shown so far.
    int count() const;

private:
    std::atomic<int> m_count{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace wendle::test
