#pragma once

namespace x11 {

// A compositing manager runs on the app's X display (it owns the
// _NET_WM_CM_S<screen> selection): only then are a window's clear parts
// blended with what lies below. False when the app is not an X client.
bool compositorRunning();

}  // namespace x11
