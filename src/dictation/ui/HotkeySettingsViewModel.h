#pragma once

#include "dictation/HotkeySettingsModel.h"
#include "dictation/ui/HotkeyRecorderViewModel.h"

#include <QObject>
#include <QStringList>

#include <functional>

class AppState;

// The hotkey settings card: two recorder fields (push-to-talk and hands-free)
// whose candidates are checked and stored through HotkeySettingsModel into
// AppState, the explainer of the stored configuration and its advisories.
class HotkeySettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(HotkeyRecorderViewModel* pushToTalk READ pushToTalk CONSTANT)
    Q_PROPERTY(HotkeyRecorderViewModel* handsFree READ handsFree CONSTANT)
    Q_PROPERTY(QString explainer READ explainer NOTIFY explainerChanged)
    Q_PROPERTY(QStringList advisories READ advisories NOTIFY advisoriesChanged)

public:
    using ChordProbe = std::function<bool(const HotkeyBinding&)>;

    // `heldByAnotherApp` tells whether another application already grabs a
    // keyed binding (the X11 probe in the app, a scripted one in tests).
    HotkeySettingsViewModel(AppState& state, ChordProbe heldByAnotherApp, QObject* parent = nullptr);

    HotkeyRecorderViewModel* pushToTalk() const { return pushToTalk_; }
    HotkeyRecorderViewModel* handsFree() const { return handsFree_; }
    QString explainer() const;
    QStringList advisories() const;

signals:
    void explainerChanged();
    void advisoriesChanged();

private:
    void configChanged();

    AppState& state_;
    HotkeySettingsModel model_;
    HotkeyRecorderViewModel* pushToTalk_;
    HotkeyRecorderViewModel* handsFree_;
};
