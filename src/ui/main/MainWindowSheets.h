#pragma once

#include <QObject>
#include <QPointer>

class AppState;

// When the sheets over the main window's pages are presented: the command
// palette, "What's New" and the review prompt, each while its flag of the
// central state is raised, and how high the speech dock sits. The sheets'
// content and what closing them records belong to their own views.
class MainWindowSheets : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool commandPaletteOpen READ commandPaletteOpen NOTIFY changed)
    Q_PROPERTY(bool whatsNewOpen READ whatsNewOpen NOTIFY changed)
    Q_PROPERTY(bool reviewPromptOpen READ reviewPromptOpen NOTIFY changed)
    Q_PROPERTY(int dockBottomInset READ dockBottomInset NOTIFY changed)
public:
    explicit MainWindowSheets(AppState& appState, QObject* parent = nullptr);

    bool commandPaletteOpen() const;
    bool whatsNewOpen() const;
    bool reviewPromptOpen() const;
    // The dock sits above the update toast, which shows for any update status
    // but none.
    int dockBottomInset() const;

    Q_INVOKABLE void closeCommandPalette();

signals:
    void changed();

private:
    QPointer<AppState> m_appState;
};
