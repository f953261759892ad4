#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSocketNotifier;

// What each key types on the keyboard layout the X server currently uses,
// read through xkbcommon, kept current while the app runs: a new keymap
// (setxkbmap, a desktop's layout settings) or a switch to another of the
// configured layouts is read again and announced.
namespace x11 {

class KeyboardLayout : public QObject {
    Q_OBJECT
public:
    explicit KeyboardLayout(QObject* parent = nullptr);
    ~KeyboardLayout() override;

    bool isAvailable() const;
    // Reads the server's keymap and active layout again.
    void reload();
    // The text the key types with no modifiers held on the active layout, or
    // nothing for keys that type nothing (modifiers, function keys).
    std::optional<QString> text(int xKeycode) const;

    // Reads the keyboard notices already received; the socket notifier calls it.
    void processPendingEvents();

signals:
    // The keymap or the active layout changed; text() already answers for it.
    void changed();

private:
    bool watchServerChanges();
    // What every key of the keymap types, one after the other.
    QString everyKeysText() const;

    struct State;
    std::unique_ptr<State> state_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace x11
