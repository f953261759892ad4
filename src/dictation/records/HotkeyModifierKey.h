#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

// A modifier of a global shortcut. On Linux Option is Alt, Command is Super
// and Control is Ctrl; Fn never reaches X11 clients.
enum class HotkeyModifierKey : std::uint8_t { option, control, fn, shift, command };

namespace HotkeyModifier {

// Declaration order; never used for display.
const QList<HotkeyModifierKey>& allCases();
// The order in which modifiers are shown: Ctrl, Alt, Shift, Super, Fn.
const QList<HotkeyModifierKey>& displayOrder();

QString rawValue(HotkeyModifierKey key);  // JSON text and id
// The key cap a Linux user reads: Ctrl, Alt, Shift, Super, Fn.
QString name(HotkeyModifierKey key);
std::optional<HotkeyModifierKey> fromRawValue(const QString& raw);

}  // namespace HotkeyModifier

// A set of modifiers, kept as bits so equality and subset tests are exact.
class HotkeyModifierSet {
public:
    HotkeyModifierSet() = default;
    HotkeyModifierSet(std::initializer_list<HotkeyModifierKey> keys);

    bool contains(HotkeyModifierKey key) const { return bits_ & bit(key); }
    void insert(HotkeyModifierKey key) { bits_ |= bit(key); }
    void remove(HotkeyModifierKey key) { bits_ &= static_cast<std::uint8_t>(~bit(key)); }
    bool isEmpty() const { return bits_ == 0; }
    int size() const;
    bool isSubsetOf(const HotkeyModifierSet& other) const { return (bits_ & ~other.bits_) == 0; }
    // The members in display order.
    QList<HotkeyModifierKey> ordered() const;

    friend bool operator==(const HotkeyModifierSet&, const HotkeyModifierSet&) = default;

private:
    static std::uint8_t bit(HotkeyModifierKey key) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(key)); }
    std::uint8_t bits_ = 0;
};
