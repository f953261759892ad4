#pragma once

#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QFileDialog;
class QJSEngine;
class ThemePalette;

// The app's file and folder dialogs, as QML sees them: a view asks for a file
// and gets a file:// URL back (or nothing when the user cancels). Which
// dialog shows, the desktop's own through its portal or Qt's, was decided at
// start-up (FileDialogChoice); the dialogs follow it. Every dialog opens
// without blocking, modal to the window that asked. Qt's own dialogs draw in
// the app's appearance.
class FileChooser : public QObject {
    Q_OBJECT
public:
    // `engine` runs the views' callbacks and `theme` gives the dialogs their
    // colours; both outlive the chooser.
    FileChooser(QJSEngine* engine, const ThemePalette& theme, QObject* parent = nullptr);
    ~FileChooser() override;

    // `proposedFile` names the folder and the name offered; `done` receives
    // the chosen file's URL.
    Q_INVOKABLE void saveFile(const QString& title, const QUrl& proposedFile, const QStringList& nameFilters,
                              const QJSValue& done);
    // Opens at `folder`, else in Documents; `done` receives the chosen files'
    // URLs (a list when `several`), in the dialog's order.
    Q_INVOKABLE void openFiles(const QString& title, const QUrl& folder, const QStringList& nameFilters,
                               bool several, const QJSValue& done);
    // Opens at `folder`; `done` receives the chosen folder's URL.
    Q_INVOKABLE void chooseFolder(const QString& title, const QUrl& folder, const QString& acceptLabel,
                                  const QJSValue& done);

    // Whether a dialog is open now.
    bool isOpen() const { return m_open != nullptr; }

private:
    QFileDialog* makeDialog(const QString& title);
    void show(QFileDialog* dialog, const QJSValue& done, bool asList);

    QJSEngine* m_engine;
    const ThemePalette& m_theme;
    QFileDialog* m_open = nullptr;
};
