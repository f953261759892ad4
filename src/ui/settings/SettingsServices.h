#pragma once

#include "app/LLMProvider.h"
#include "dictation/DesktopShortcutBinding.h"
#include "dictation/records/HotkeyConfig.h"
#include "transcribe/records/MediaToolUpdate.h"
#include "tts/playback/TTSDefaults.h"
#include "tts/records/TTSProviderID.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DictationAudioStore;
class SoftwareUpdater;
class UnifiedKeyStore;

// What the settings cards reach outside the central state. The app hands in
// the live services; tests hand in scripted ones. An empty function means the
// service is not there, and the card's control for it does nothing.
struct SettingsServices {
    // The running version ("1.4.0"); empty shows a dash. The What's New link
    // shows when the release notes hold an entry for it.
    QString version;
    // Where "Watch Tutorials" leads: the product's help page or the help
    // shipped with it. The link is always shown; empty, it does nothing.
    QUrl tutorialsUrl;
    std::function<void(const QUrl&)> openUrl;

    // Whether another application already grabs a keyed shortcut.
    std::function<bool(const HotkeyBinding&)> shortcutHeldByAnotherApp;
    // Where the desktop binds the dictation shortcuts (a Wayland session), so
    // the card shows that instead of recording keys; nothing on X11.
    std::function<std::optional<DesktopShortcutBinding>()> desktopShortcuts;

    // The retained dictation clips; none hides nothing but counts nothing.
    DictationAudioStore* clips = nullptr;

    // Whether the desktop shows a system tray; unknown (empty) counts as yes.
    std::function<bool()> systemTrayAvailable;

    // The software updater; none while the app has no delegate.
    std::function<SoftwareUpdater*()> updater;
    std::function<void()> checkForUpdates;
    // Checks now for a newer media-download tool (or the first one) and
    // installs it; says how the check ended and never throws.
    std::function<QCoro::Task<MediaToolUpdate>()> updateMediaTool;

    // Whether the build has an address to send usage data to; without one
    // the card says so instead of showing a switch that sends nothing.
    bool usageDataOffered = true;

    // The drive mirror of the output folder. A build without a Google
    // sign-in client of its own does not offer it.
    bool driveOffered = true;
    std::function<void()> connectDrive;
    std::function<void(const QString& reason)> syncDrive;
    std::function<void()> disconnectDrive;

    // The provider keys; ProviderCredentialStore::backend() in the app.
    UnifiedKeyStore* keys = nullptr;
    // A provider key that also serves a voice service changed: drop that
    // service's voice list (none for keys of no voice service) and fetch the
    // lists not held yet.
    std::function<void(std::optional<TTSProviderID>)> voiceKeyChanged;
    // The speech playback engine and its stored defaults (the Voice tab).
    TTSSettingsTarget speech;
    // "Test Connection": nothing on success, else the text to show.
    std::function<QCoro::Task<std::optional<QString>>(LLMProvider, std::optional<QString> key, QString model,
                                                      std::optional<QString> host)>
        testConnection;
};
