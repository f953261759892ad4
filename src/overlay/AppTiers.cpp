/*
 * Maps an X11 window's WM_CLASS class or instance name to the tier that decides how a screenshot
 * travels with dictated text, and flags windows that take no paste chord. Both answers come from
 * scanning constant tables in order; nothing is cached or shared between calls. Matching is exact
 * and case-sensitive, so a program whose windows can carry either capitalisation is listed under
 * each spelling. Unknown or empty names fall back to plainText, and tierName turns a tier back
 * into its log label.
 */
#include "overlay/AppTiers.h"

#include <optional>

namespace {

// One row of the tier table: the name is compared whole against a window's class or instance, and
// the tier is returned on the first match.
struct TierEntry {
    const char* name;
    TextDelivery::AppTier tier;
};

// One table: add an application by the class or instance name its windows carry.
constexpr TierEntry kTiers[] = {
    // Terminals.
    {"gnome-terminal-server", TextDelivery::AppTier::cli},
    {"Gnome-terminal", TextDelivery::AppTier::cli},
    {"gnome-terminal", TextDelivery::AppTier::cli},
    {"org.gnome.Console", TextDelivery::AppTier::cli},
    {"kgx", TextDelivery::AppTier::cli},
    {"konsole", TextDelivery::AppTier::cli},
    {"xfce4-terminal", TextDelivery::AppTier::cli},
    {"Xfce4-terminal", TextDelivery::AppTier::cli},
    {"tilix", TextDelivery::AppTier::cli},
    {"Tilix", TextDelivery::AppTier::cli},
    {"terminator", TextDelivery::AppTier::cli},
    {"Terminator", TextDelivery::AppTier::cli},
    {"xterm", TextDelivery::AppTier::cli},
    {"XTerm", TextDelivery::AppTier::cli},
    {"UXTerm", TextDelivery::AppTier::cli},
    {"uxterm", TextDelivery::AppTier::cli},
    {"urxvt", TextDelivery::AppTier::cli},
    {"URxvt", TextDelivery::AppTier::cli},
    {"kitty", TextDelivery::AppTier::cli},
    {"Alacritty", TextDelivery::AppTier::cli},
    {"org.wezfurlong.wezterm", TextDelivery::AppTier::cli},
    {"com.mitchellh.ghostty", TextDelivery::AppTier::cli},
    {"com.raggesilver.BlackBox", TextDelivery::AppTier::cli},
    {"tabby", TextDelivery::AppTier::cli},
    {"Hyper", TextDelivery::AppTier::cli},
    {"mate-terminal", TextDelivery::AppTier::cli},
    {"Mate-terminal", TextDelivery::AppTier::cli},
    {"lxterminal", TextDelivery::AppTier::cli},
    {"Lxterminal", TextDelivery::AppTier::cli},
    {"qterminal", TextDelivery::AppTier::cli},
    {"st-256color", TextDelivery::AppTier::cli},
    {"st", TextDelivery::AppTier::cli},
    // Chat, assistants, editors, browsers, notes and mail.
    {"Slack", TextDelivery::AppTier::richContent},
    {"discord", TextDelivery::AppTier::richContent},
    {"TelegramDesktop", TextDelivery::AppTier::richContent},
    {"Signal", TextDelivery::AppTier::richContent},
    {"whatsapp-desktop-linux", TextDelivery::AppTier::richContent},
    {"Microsoft Teams - Preview", TextDelivery::AppTier::richContent},
    {"Claude", TextDelivery::AppTier::richContent},
    {"ChatGPT", TextDelivery::AppTier::richContent},
    {"Code", TextDelivery::AppTier::richContent},
    {"code-oss", TextDelivery::AppTier::richContent},
    {"VSCodium", TextDelivery::AppTier::richContent},
    {"Cursor", TextDelivery::AppTier::richContent},
    {"dev.zed.Zed", TextDelivery::AppTier::richContent},
    {"Zed", TextDelivery::AppTier::richContent},
    {"jetbrains-idea", TextDelivery::AppTier::richContent},
    {"jetbrains-idea-ce", TextDelivery::AppTier::richContent},
    {"jetbrains-webstorm", TextDelivery::AppTier::richContent},
    {"jetbrains-pycharm", TextDelivery::AppTier::richContent},
    {"jetbrains-pycharm-ce", TextDelivery::AppTier::richContent},
    {"jetbrains-goland", TextDelivery::AppTier::richContent},
    {"jetbrains-clion", TextDelivery::AppTier::richContent},
    {"jetbrains-rider", TextDelivery::AppTier::richContent},
    {"jetbrains-rustrover", TextDelivery::AppTier::richContent},
    {"jetbrains-fleet", TextDelivery::AppTier::richContent},
    {"Typora", TextDelivery::AppTier::richContent},
    {"Google-chrome", TextDelivery::AppTier::richContent},
    {"google-chrome", TextDelivery::AppTier::richContent},
    {"Chromium", TextDelivery::AppTier::richContent},
    {"chromium", TextDelivery::AppTier::richContent},
    {"firefox", TextDelivery::AppTier::richContent},
    {"firefox-esr", TextDelivery::AppTier::richContent},
    {"Navigator", TextDelivery::AppTier::richContent},
    {"Brave-browser", TextDelivery::AppTier::richContent},
    {"Vivaldi-stable", TextDelivery::AppTier::richContent},
    {"Microsoft-edge", TextDelivery::AppTier::richContent},
    {"Opera", TextDelivery::AppTier::richContent},
    {"notion-app", TextDelivery::AppTier::richContent},
    {"obsidian", TextDelivery::AppTier::richContent},
    {"Linear", TextDelivery::AppTier::richContent},
    {"thunderbird", TextDelivery::AppTier::richContent},
    {"Mail", TextDelivery::AppTier::richContent},
    {"evolution", TextDelivery::AppTier::richContent},
    {"Evolution", TextDelivery::AppTier::richContent},
};

// Windows whose program has no key for pasting the clipboard: xterm as it
// comes pastes only PRIMARY, with the middle button or Shift+Insert, and hands
// Ctrl+Shift+V to the program inside as a ^V.
constexpr const char* kNoPasteChord[] = {"XTerm", "xterm", "UXTerm", "uxterm"};

// Scans the table front to back and returns the first entry's tier, so if a name were listed twice
// the earlier row would decide. An empty name skips the scan and reports no match.
std::optional<TextDelivery::AppTier> lookUp(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    for (const TierEntry& entry : kTiers) {
        // Comparing against a QLatin1String view matches the literal without building a QString
        // for each row.
        if (name == QLatin1String(entry.name))
            return entry.tier;
    }
    return std::nullopt;
}

}  // namespace

// The class is tried first and decides when listed, even if the instance would map to another
// tier. A window whose class is not listed but whose instance is gets the instance's tier; with
// neither listed, or both empty, the result is plainText.
TextDelivery::AppTier tierForWindowClass(const QString& wmClass, const QString& wmInstance)
{
    if (const auto tier = lookUp(wmClass))
        return *tier;
    return lookUp(wmInstance).value_or(TextDelivery::AppTier::plainText);
}

// Separate from the tier table: a match on either the class or the instance is enough, and no
// fallback applies, so an unknown window is reported as taking a paste chord.
bool takesNoPasteChord(const QString& wmClass, const QString& wmInstance)
{
    for (const char* name : kNoPasteChord) {
        if (wmClass == QLatin1String(name) || wmInstance == QLatin1String(name))
            return true;
    }
    return false;
}

// Gives the fixed label for each of the three tiers.
QString tierName(TextDelivery::AppTier tier)
{
    switch (tier) {
    case TextDelivery::AppTier::cli:
        return QStringLiteral("cli");
    case TextDelivery::AppTier::richContent:
        return QStringLiteral("richContent");
    case TextDelivery::AppTier::plainText:
        return QStringLiteral("plainText");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and
    // gives an empty string.
    return {};
}
