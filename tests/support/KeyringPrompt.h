#pragma once

#include <QString>

#include <chrono>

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
    // Presses Cancel (Escape); whether the window went.
    static bool cancel();
};

}  // namespace wendle::test
