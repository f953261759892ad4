/*
 * Reads the launch arguments into one request and builds the two texts a print-only launch writes.
 * Nothing here touches a display or another process, so it can run before the application object
 * exists.
 */
#include "shell/CommandLine.h"

namespace CommandLine {

Request read(int argc, char* argv[])
{
    // Scans from the first real argument, and the first recognised one wins: with "--version -h"
    // the answer is printVersion. Unknown arguments, the dictation commands among them, are
    // skipped, so they fall through to runApp.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h")
            return Request::printHelp;
        if (argument == "--version")
            return Request::printVersion;
    }
    // Also the answer when no argument is given (argc of 1).
    return Request::runApp;
}

// The app name, a space, the given version and a trailing newline, ready to write as is.
std::string versionText(std::string_view version) { return "Wendle " + std::string(version) + "\n"; }

// The usage text is fixed except for the log path, which is spliced in verbatim on its own
// indented line. It ends with a newline, so the caller can write it unchanged.
std::string helpText(std::string_view logPath)
{
    return "Usage: wendle [option]\n"
           "\n"
           "Wendle is a voice assistant for the desktop: dictation into any application,\n"
           "transcription of meetings and files, and text read aloud.\n"
           "Without an option it starts, or brings the window of the running Wendle forward.\n"
           "\n"
           "Dictation commands, for keys bound in the desktop's or the window manager's\n"
           "keyboard settings (on Wayland no application may watch the keyboard). Each is\n"
           "handed to the running Wendle, on X11 and Wayland alike; without one, Wendle\n"
           "starts and the command is not carried out.\n"
           "  --start-dictation   start listening (bind to a key press, for hold-to-talk)\n"
           "  --stop-dictation    stop listening, transcribe and type the text into the\n"
           "                      focused application (bind to the key's release)\n"
           "  --toggle-dictation  start listening, or stop the dictation under way and type\n"
           "                      its text (for desktops that run a key's command on press only)\n"
           "\n"
           "Other options:\n"
           "  -h, --help          print this help and exit\n"
           "  --version           print the version and exit\n"
           "\n"
           "Each user's log is written to $XDG_STATE_HOME/Wendle/wendle.log\n"
           "(~/.local/state/Wendle/wendle.log where XDG_STATE_HOME is not set), for you\n"
           "now:\n"
           "  " + std::string(logPath) + "\n"
           "The previous launch's is kept beside it as wendle.log.1.\n";
}

}  // namespace CommandLine
