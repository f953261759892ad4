#pragma once

#include "app/shell/AppDelegate.h"
#include "app/shell/StartupWiring.h"

class DefaultsStore;
class NotificationCenter;

// The services of this build as the launch sequence and the start-up wiring
// reach them. Services that have not been built yet stay empty.
LaunchServices liveLaunchServices(DefaultsStore& defaults);
WiringServices liveWiringServices(NotificationCenter* notifications);
