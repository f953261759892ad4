#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

// The vocabulary of a voice-driven computer-use agent. Nothing in the app
// creates these yet; they are kept as plain values so that the agent's
// controller can be built on them later without reshaping stored data.

namespace AgentAction {

enum class ScrollDirection { up, down, left, right };
QString rawValue(ScrollDirection direction);
std::optional<ScrollDirection> scrollDirectionFromRaw(const QString& raw);

struct LeftClick {
    QPointF point;
    std::optional<QString> modifier;
    bool operator==(const LeftClick&) const = default;
};
struct RightClick {
    QPointF point;
    bool operator==(const RightClick&) const = default;
};
struct MiddleClick {
    QPointF point;
    bool operator==(const MiddleClick&) const = default;
};
struct DoubleClick {
    QPointF point;
    bool operator==(const DoubleClick&) const = default;
};
struct TripleClick {
    QPointF point;
    bool operator==(const TripleClick&) const = default;
};
struct MouseMove {
    QPointF point;
    bool operator==(const MouseMove&) const = default;
};
struct LeftClickDrag {
    QPointF from;
    QPointF to;
    bool operator==(const LeftClickDrag&) const = default;
};
struct LeftMouseDown {
    QPointF point;
    bool operator==(const LeftMouseDown&) const = default;
};
struct LeftMouseUp {
    QPointF point;
    bool operator==(const LeftMouseUp&) const = default;
};
struct Scroll {
    QPointF point;
    ScrollDirection direction = ScrollDirection::down;
    int amount = 0;
    std::optional<QString> modifier;
    bool operator==(const Scroll&) const = default;
};
struct TypeText {
    QString text;
    bool operator==(const TypeText&) const = default;
};
struct Key {
    QString key;
    bool operator==(const Key&) const = default;
};
struct HoldKey {
    QString text;
    double durationSeconds = 0;
    bool operator==(const HoldKey&) const = default;
};
struct Wait {
    double durationSeconds = 0;
    bool operator==(const Wait&) const = default;
};
struct Zoom {
    std::vector<int> region;
    bool operator==(const Zoom&) const = default;
};
struct Screenshot {
    bool operator==(const Screenshot&) const = default;
};
struct CursorPosition {
    bool operator==(const CursorPosition&) const = default;
};

}  // namespace AgentAction

using AgentActionValue =
    std::variant<AgentAction::LeftClick, AgentAction::RightClick, AgentAction::MiddleClick, AgentAction::DoubleClick,
                 AgentAction::TripleClick, AgentAction::MouseMove, AgentAction::LeftClickDrag,
                 AgentAction::LeftMouseDown, AgentAction::LeftMouseUp, AgentAction::Scroll, AgentAction::TypeText,
                 AgentAction::Key, AgentAction::HoldKey, AgentAction::Wait, AgentAction::Zoom,
                 AgentAction::Screenshot, AgentAction::CursorPosition>;

// What the agent's status pill shows, in case order.
enum class AgentOverlayState { listening, thinking, running, awaitingApproval, done, error };

struct AgentOverlayLook {
    QString title;
    QString symbol;  // icon name in the app's QML module
    QString tint;    // a colour name of the theme palette
    bool pulses = false;
};
AgentOverlayLook agentOverlayLook(AgentOverlayState state);

enum class AgentTaskStatus { idle, running, awaitingApproval, paused, completed, failed, cancelled };

// Maps a point in the model's screenshot to a point on the screen.
struct CoordinateMapper {
    QSizeF modelSize;
    QSizeF screenPointSize;
    QPointF originOffset;
    bool operator==(const CoordinateMapper&) const = default;
};
