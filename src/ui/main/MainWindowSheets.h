#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AppState;

// What lies over the main window's pages: the command palette, "What's New",
// the review prompt and the update toast with the speech dock above it. The
// views stand in for their own screens until those are built; the rules of
// when each shows and what closing it records live here.
class MainWindowSheets : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool commandPaletteOpen READ commandPaletteOpen NOTIFY changed)
    Q_PROPERTY(bool whatsNewOpen READ whatsNewOpen NOTIFY changed)
    Q_PROPERTY(bool reviewPromptOpen READ reviewPromptOpen NOTIFY changed)
    Q_PROPERTY(bool updateToastShown READ updateToastShown NOTIFY changed)
    Q_PROPERTY(QString updateToastText READ updateToastText NOTIFY changed)
    Q_PROPERTY(int dockBottomInset READ dockBottomInset NOTIFY changed)
public:
    struct Environment {
        // The running short version; none when it cannot be read.
        std::optional<QString> shortVersion;
        // Whether release notes exist for a version.
        std::function<bool(const QString& version)> hasReleaseNotes;
        // The update driver's answers; empty while the build has none.
        std::function<void()> installUpdate;
        std::function<void()> dismissUpdate;
        std::function<void()> dismissError;
    };

    MainWindowSheets(AppState& appState, Environment environment, QObject* parent = nullptr);

    bool commandPaletteOpen() const;
    bool whatsNewOpen() const;
    bool reviewPromptOpen() const;
    bool updateToastShown() const;
    QString updateToastText() const;
    // The dock sits above the update toast while it shows.
    int dockBottomInset() const { return updateToastShown() ? 80 : 0; }

    // Each showing of the main layout: present "What's New" for a new version
    // that has release notes.
    Q_INVOKABLE void checkWhatsNew();
    Q_INVOKABLE void closeCommandPalette();
    // However the sheet is closed, its version counts as seen.
    Q_INVOKABLE void whatsNewDismissed();

    Q_INVOKABLE void reviewSubmitted(int rating, const QString& comment);
    Q_INVOKABLE void reviewCancelled();
    Q_INVOKABLE void reviewClosed();
    // However the prompt is closed, the prompt date is now.
    Q_INVOKABLE void reviewPromptDismissed();

    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void dismissUpdateError();

signals:
    void changed();

private:
    QPointer<AppState> m_appState;
    Environment m_environment;
};
