#pragma once

#include "dictation/DesktopShortcutBinding.h"
#include "dictation/HotkeySettingsModel.h"
#include "dictation/ui/HotkeyRecorderViewModel.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class AppState;

// The hotkey settings card: two recorder fields (push-to-talk and hands-free)
// whose candidates are checked and stored through HotkeySettingsModel into
// AppState, the explainer of the stored configuration and its advisories.
// Where the desktop binds the shortcuts (Wayland) the recorders would have no
// effect and are not offered: the card shows what the desktop's portal
// reports, with a way to ask it to change that, or says how to bind keys to
// Wendle's commands in that desktop.
class HotkeySettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(HotkeyRecorderViewModel* pushToTalk READ pushToTalk CONSTANT)
    Q_PROPERTY(HotkeyRecorderViewModel* handsFree READ handsFree CONSTANT)
    Q_PROPERTY(QString explainer READ explainer NOTIFY explainerChanged)
    Q_PROPERTY(QStringList advisories READ advisories NOTIFY advisoriesChanged)
    // The recorder fields apply (X11).
    Q_PROPERTY(bool recordsKeys READ recordsKeys CONSTANT)
    // The desktop's portal binds the shortcuts; the triggers are what it reports.
    Q_PROPERTY(bool desktopBinds READ desktopBinds CONSTANT)
    Q_PROPERTY(QString pushToTalkTrigger READ pushToTalkTrigger NOTIFY triggersChanged)
    Q_PROPERTY(QString handsFreeTrigger READ handsFreeTrigger NOTIFY triggersChanged)
    // How to bind keys to Wendle's commands, where the desktop has no portal.
    Q_PROPERTY(QString bindingHelp READ bindingHelp CONSTANT)

public:
    using ChordProbe = std::function<bool(const HotkeyBinding&)>;

    // `heldByAnotherApp` tells whether another application already grabs a
    // keyed binding (the X11 probe in the app, a scripted one in tests);
    // `desktop` is where the desktop binds the shortcuts, nothing on X11.
    HotkeySettingsViewModel(AppState& state, ChordProbe heldByAnotherApp,
                            std::optional<DesktopShortcutBinding> desktop = std::nullopt, QObject* parent = nullptr);

    HotkeyRecorderViewModel* pushToTalk() const { return pushToTalk_; }
    HotkeyRecorderViewModel* handsFree() const { return handsFree_; }
    QString explainer() const;
    QStringList advisories() const;
    bool recordsKeys() const { return !desktop_; }
    bool desktopBinds() const { return desktop_ && desktop_->portal; }
    QString pushToTalkTrigger() const { return triggerText(portal_shortcut::pushToTalk); }
    QString handsFreeTrigger() const { return triggerText(portal_shortcut::handsFree); }
    QString bindingHelp() const;

    // Asks the desktop to let the user change the shortcuts it binds.
    Q_INVOKABLE void changeShortcuts();

signals:
    void explainerChanged();
    void advisoriesChanged();
    void triggersChanged();

private:
    void configChanged();
    // What the desktop reports for a shortcut, or "Not set".
    QString triggerText(const QString& id) const;
    QString reportedTrigger(const QString& id) const;

    AppState& state_;
    HotkeySettingsModel model_;
    HotkeyRecorderViewModel* pushToTalk_;
    HotkeyRecorderViewModel* handsFree_;
    std::optional<DesktopShortcutBinding> desktop_;
};
