#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <set>

class QSocketNotifier;

// Global shortcuts on an X server, through a connection of its own:
// XInput2 raw key events report modifier presses wherever the focus is, and
// XGrabKey on the root window delivers shortcuts that include a key.
namespace x11 {

// Modifier bits as X reports them (ShiftMask, ControlMask, Mod1Mask, Mod4Mask).
enum Modifier : unsigned { shift = 1u << 0, control = 1u << 2, alt = 1u << 3, super = 1u << 6 };

class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    enum class GrabResult { grabbed, heldByAnotherClient, failed };

    explicit GlobalShortcuts(QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    bool isConnected() const;

    // Starts reporting modifiersChanged for every modifier press or release.
    bool watchModifiers();
    void stopWatchingModifiers();
    // The modifier bits held now, read from the server.
    unsigned heldModifiers() const;
    bool isKeyDown(int xKeycode) const;

    // Grabs the key with exactly these modifiers (any Caps Lock or Num Lock
    // state); `id` names it in chordEvent.
    GrabResult grab(int id, int xKeycode, unsigned modifiers);
    void ungrab(int id);
    void ungrabAll();

    // Handles every event already received; the socket notifier calls it.
    void processPendingEvents();

signals:
    void modifiersChanged(unsigned held);
    void chordEvent(int id, bool pressed);

private:
    unsigned modifiersOfPressedKeys() const;
    void reloadModifierMap();

    struct Connection;
    std::unique_ptr<Connection> x_;
    QSocketNotifier* notifier_ = nullptr;
    bool watching_ = false;
    std::set<int> pressedKeycodes_;
    std::map<int, unsigned> modifierOfKeycode_;
    struct Grab {
        int keycode;
        unsigned modifiers;
    };
    std::map<int, Grab> grabs_;
    std::set<int> pressedChords_;
};

}  // namespace x11
