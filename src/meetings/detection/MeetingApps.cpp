/*
 * Keeps the static tables of known meeting applications and browsers. It maps a Linux process name
 * to an identifier, checking meeting applications before browsers, and recognizes a web meeting
 * from a browser window title. Each table is built once, on its first call.
 */
#include "meetings/detection/MeetingApps.h"

namespace MeetingApps {

const QList<App>& meetingApps()
{
    // Each entry gives the bundle identifier, display name, window-title patterns and Linux
    // process names. An entry with no process names can never be returned by bundleIdForProcess.
    static const QList<App> apps{
        {"us.zoom.xos", "Zoom", {"meeting", "webinar"}, {"zoom", "zoom.real"}},
        {"com.microsoft.teams2", "Teams", {"meeting", "call with"}, {"teams-for-linux"}},
        {"com.microsoft.teams", "Teams", {"meeting", "call with"}, {"teams"}},
        // No Linux build: listed so its identifier keeps its place, never matched.
        {"com.apple.FaceTime", "FaceTime", {}, {}},
        {"com.webex.meetingmanager", "Webex", {"meeting"}, {"webex", "CiscoCollabHost"}},
        {"com.cisco.webexmeetingsapp", "Webex", {"meeting"}, {}},
    };
    return apps;
}

const QList<App>& browsers()
{
    static const QList<App> apps{
        {"com.google.Chrome", "Chrome", {}, {"chrome", "chromium", "google-chrome"}},
        {"com.apple.Safari", "Safari", {}, {}},
        {"com.brave.Browser", "Brave", {}, {"brave"}},
        {"com.microsoft.edgemac", "Edge", {}, {"msedge"}},
        {"org.mozilla.firefox", "Firefox", {}, {"firefox", "firefox-esr"}},
        {"com.vivaldi.Vivaldi", "Vivaldi", {}, {"vivaldi-bin"}},
        {"company.thebrowser.Browser", "Arc", {}, {}},
    };
    return apps;
}

std::optional<QString> bundleIdForProcess(const QString& processName)
{
    // The first exact, case-sensitive match wins. Because meeting applications are searched first,
    // a name listed in both tables resolves to the meeting application.
    for (const QList<App>* list : {&meetingApps(), &browsers()}) {
        for (const App& app : *list) {
            if (app.linuxNames.contains(processName))
                return app.bundleId;
        }
    }
    return std::nullopt;
}

std::optional<BrowserMeeting> browserMeetingForTitle(const QString& title)
{
    static const QStringList patterns{QStringLiteral("meet.google.com"), QStringLiteral("meet - "),
                                      QStringLiteral("meet \u2013")};
    // The patterns are lower case, so the title is lower-cased before the substring test. For
    // example, "Meet - Weekly sync" contains "meet - ". The third pattern uses an en dash.
    const QString lower = title.toLower();
    for (const QString& pattern : patterns) {
        if (lower.contains(pattern))
            return BrowserMeeting{QStringLiteral("Google Meet")};
    }
    return std::nullopt;
}

}  // namespace MeetingApps
