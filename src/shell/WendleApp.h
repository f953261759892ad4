#pragma once

#include <QDBusConnection>
#include <QObject>

#include <memory>

class APIViews;
class AppDelegate;
class AppState;
class CommandPaletteViews;
class OnboardingViews;
class PermissionChecks;
class AppearanceController;
class DesktopColorScheme;
class FileTranscriptionService;
class FreedesktopNotifications;
class MainWindowNavigation;
class QNetworkAccessManager;
class QQmlApplicationEngine;
class NotesViews;
class MeetingsViews;
class MeetingRecording;
class ReadAloudPlayback;
class ResearchViews;
class SettingsViews;
class StartupWiring;
class ThemePalette;
class SupportViews;
class TrayIcon;
class TraylessCloseNotice;
class TranscribeViews;
class UpdateMenuRows;
class WendleUserDriver;
class X11KeyLabels;

// The application: owns the central state for the life of the process, the
// delegate, the tray icon and the main window, and offers the commands the
// window and the tray share.
class WendleApp : public QObject {
    Q_OBJECT
public:
    explicit WendleApp(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~WendleApp() override;

    // Runs the launch sequence, then shows the tray icon and the main window.
    bool start();

    // "Settings..." (Ctrl+,): asks for the settings page and brings the main
    // window forward when it is open; a closed (hidden) window opens on that
    // page next time.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void checkForUpdates();
    // The tray's open command, and a second launch of the app.
    Q_INVOKABLE void openMainWindow();
    void handleSecondLaunch();
    // A later launch's command ("toggle-dictation"), for dictation.
    void handleCommand(const QString& command);

    AppState& appState() const { return *m_appState; }
    AppDelegate& delegate() const { return *m_delegate; }
    MainWindowNavigation& navigation() const { return *m_navigation; }

private:
    void drawAppIcon();

    std::unique_ptr<DesktopColorScheme> m_colorScheme;
    std::unique_ptr<ThemePalette> m_palette;
    std::unique_ptr<AppearanceController> m_appearance;
    // Outlives everything that shows a shortcut.
    std::unique_ptr<X11KeyLabels> m_keyLabels;
    std::unique_ptr<AppState> m_appState;
    // The one file transcription queue; the wiring sets it up with the state.
    std::unique_ptr<FileTranscriptionService> m_transcriptions;
    std::unique_ptr<WendleUserDriver> m_userDriver;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<FreedesktopNotifications> m_notifications;
    std::unique_ptr<StartupWiring> m_wiring;
    std::unique_ptr<MainWindowNavigation> m_navigation;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<TraylessCloseNotice> m_traylessCloseNotice;
    std::unique_ptr<UpdateMenuRows> m_updateRows;
    std::unique_ptr<SupportViews> m_supportViews;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ResearchViews> m_research;
    // The read-aloud buttons of notes, meetings and transcriptions.
    std::unique_ptr<ReadAloudPlayback> m_readAloud;
    std::unique_ptr<NotesViews> m_notes;
    std::unique_ptr<MeetingRecording> m_meetingRecorder;
    std::unique_ptr<MeetingsViews> m_meetings;
    std::unique_ptr<CommandPaletteViews> m_commandPalette;
    std::shared_ptr<PermissionChecks> m_permissions;
    std::unique_ptr<OnboardingViews> m_onboarding;
    std::unique_ptr<SettingsViews> m_settings;
    std::unique_ptr<TranscribeViews> m_transcribe;
    std::unique_ptr<APIViews> m_api;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
