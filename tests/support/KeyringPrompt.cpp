/*
 * Finds the gcr-prompter window by asking xdotool for visible windows of that class name, and
 * answers it by focusing the window and sending steps as keystrokes. Every lookup runs xdotool
 * anew, so showing() and window() reflect the display at the moment of the call. The watch repeats
 * the same lookup every 100 ms on its own thread until its destructor sets the stop flag and
 * joins.
 */
#include "support/KeyringPrompt.h"

#include "support/TestSupport.h"

#include <QStringList>

namespace wendle::test {
namespace {

// The prompter maps one window with its dialog; its other windows (the
// application's leader) stay unmapped.
QString promptWindow()
{
    const QStringList windows =
        commandOutput(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                       QStringLiteral("gcr-prompter")})
            .split(u'\n', Qt::SkipEmptyParts);
    // With several matches, the first id xdotool lists is taken.
    return windows.isEmpty() ? QString() : windows.first();
}

bool answer(const QStringList& keys)
{
    const QString window = promptWindow();
    if (window.isEmpty())
        return false;
    commandOutput(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    for (const QString& step : keys) {
        // A step starting with '@' names one key, so "@Tab" presses Tab; any other step is typed
        // as text, 40 ms per character.
        if (step.startsWith(u'@'))
            commandOutput(QStringLiteral("xdotool"), {QStringLiteral("key"), step.mid(1)});
        else
            commandOutput(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                      QStringLiteral("40"), step});
    }
    // Success means the window went within 60 s, not that the password was accepted.
    return waitUntil([] { return !KeyringPrompt::showing(); }, std::chrono::seconds(60));
}

}  // namespace

bool KeyringPrompt::showing()
{
    return !promptWindow().isEmpty();
}

QString KeyringPrompt::window()
{
    return promptWindow();
}

bool KeyringPrompt::waitShown(std::chrono::milliseconds limit)
{
    return waitUntil(&KeyringPrompt::showing, limit);
}

bool KeyringPrompt::createKeyring(const QString& password)
{
    return answer({password, QStringLiteral("@Tab"), password, QStringLiteral("@Return")});
}

bool KeyringPrompt::unlock(const QString& password)
{
    return answer({password, QStringLiteral("@Return")});
}

bool KeyringPrompt::cancel()
{
    return answer({QStringLiteral("@Escape")});
}

KeyringPromptWatch::KeyringPromptWatch()
    : m_thread([this] {
        // Looks without the window, 100 ms apart, that make the next one a new prompt.
        constexpr int goneAfter = 3;
        QString last;
        // Starting at goneAfter makes the very first sighting count.
        int absent = goneAfter;
        while (!m_stop.load()) {
            const QString window = promptWindow();
            if (window.isEmpty()) {
                ++absent;
            } else {
                // E.g. the window is seen, missed twice (absent 2), then seen again with the same
                // id: not counted. Missed three times, it counts as new.
                if (window != last || absent >= goneAfter)
                    ++m_count;
                last = window;
                absent = 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    })
{
}

KeyringPromptWatch::~KeyringPromptWatch()
{
    m_stop = true;
    m_thread.join();
}

int KeyringPromptWatch::count() const
{
    return m_count.load();
}

}  // namespace wendle::test
