#pragma once

// The name of the app's own Qt Quick Controls style, and its selection. Call
// before the first QML engine imports QtQuick.Controls.
namespace WendleStyle {

inline constexpr const char* name = "WendleStyle";

void select();

}  // namespace WendleStyle
