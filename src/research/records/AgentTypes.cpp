/*
 * Maps agent scroll directions to and from their raw strings, and gives each overlay state its
 * look: a label, an icon name, a color name and a flag.
 */
#include "research/records/AgentTypes.h"

namespace AgentAction {

namespace {
struct DirectionName {
    ScrollDirection direction;
    const char* raw;
};
// One table serves both lookups, so a direction and its string always convert back to each other.
constexpr DirectionName directionNames[] = {
    {ScrollDirection::up, "up"},
    {ScrollDirection::down, "down"},
    {ScrollDirection::left, "left"},
    {ScrollDirection::right, "right"},
};
}  // namespace

QString rawValue(ScrollDirection direction)
{
    for (const DirectionName& name : directionNames) {
        if (name.direction == direction)
            return QString::fromLatin1(name.raw);
    }
    // A direction not in the table gives an empty string.
    return {};
}

std::optional<ScrollDirection> scrollDirectionFromRaw(const QString& raw)
{
    for (const DirectionName& name : directionNames) {
        // Matching is exact and case-sensitive: "up" gives up, "Up" gives no value.
        if (raw == QLatin1String(name.raw))
            return name.direction;
    }
    return std::nullopt;
}

}  // namespace AgentAction

AgentOverlayLook agentOverlayLook(AgentOverlayState state)
{
    // The flag is true for the four in-progress states and false for done and error.
    switch (state) {
    case AgentOverlayState::listening:
        return {QStringLiteral("Listening"), QStringLiteral("mic-fill"), QStringLiteral("blue"), true};
    case AgentOverlayState::thinking:
        return {QStringLiteral("Thinking"), QStringLiteral("ellipsis-circle"), QStringLiteral("purple"), true};
    case AgentOverlayState::running:
        return {QStringLiteral("Wendle is working"), QStringLiteral("cursor-rays"), QStringLiteral("purple"), true};
    case AgentOverlayState::awaitingApproval:
        return {QStringLiteral("Approval needed — double-tap Control, say yes or no"),
                QStringLiteral("shield-exclamation"), QStringLiteral("orange"), true};
    case AgentOverlayState::done:
        return {QStringLiteral("Done"), QStringLiteral("checkmark-circle"), QStringLiteral("green"), false};
    case AgentOverlayState::error:
        return {QStringLiteral("Stopped"), QStringLiteral("xmark-octagon"), QStringLiteral("red"), false};
    }
    // Reached only for a value outside the enum, giving a default-built look.
    return {};
}
