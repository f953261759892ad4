#pragma once

#include "meetings/detection/MeetingDetectionService.h"

#include <memory>

// The live sources of meeting detection on Linux.

// Watches PulseAudio's source outputs on its own threaded main loop: the
// microphone runs while an uncorked record stream of another process sits on
// the default source. Changes arrive on the main thread.
std::unique_ptr<MicActivityMonitor> makePulseMicActivityMonitor(qint64 ownPid);

// The known applications among the processes in /proc, by command name or
// executable name.
QList<RunningProcess> runningMeetingApps();

// The windows of the X display ($DISPLAY): the window manager's client list,
// or without a window manager the root's viewable children; none without a
// display.
std::optional<QList<DesktopWindow>> x11Windows();
