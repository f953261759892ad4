#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The meeting applications and browsers detection knows, by the bundle
// identifiers that notices, cooldowns and analytics carry, with the process
// names they run under on Linux.
namespace MeetingApps {

struct App {
    QString bundleId;
    QString name;
    QStringList windowPatterns;  // lower case; empty: any window counts
    QStringList linuxNames;      // process names (comm or executable)
};

const QList<App>& meetingApps();
const QList<App>& browsers();

// The bundle identifier a Linux process name stands for, meeting
// applications first; nothing for any other process.
std::optional<QString> bundleIdForProcess(const QString& processName);

struct BrowserMeeting {
    QString serviceName;
};
// The web meeting a browser window title names, if any.
std::optional<BrowserMeeting> browserMeetingForTitle(const QString& title);

}  // namespace MeetingApps
