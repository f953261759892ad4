#include "views/FileChooser.h"

#include "base/Paths.h"
#include "base/WendleLog.h"
#include "views/ThemePalette.h"
#include "views/WidgetPalette.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QJSEngine>
#include <QWindow>

namespace {

QString urlText(const QUrl& url)
{
    // Fully encoded, so "#", "?" and "%" in a path arrive as part of it.
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

FileChooser::FileChooser(QJSEngine* engine, const ThemePalette& theme, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_theme(theme)
{
    // A dialog left open while the appearance changes follows it.
    connect(&theme, &ThemePalette::changed, this, [this] {
        if (m_open)
            m_open->setPalette(widgetPalette(m_theme));
    });
}

FileChooser::~FileChooser()
{
    delete m_open;
}

QFileDialog* FileChooser::makeDialog(const QString& title)
{
    // One dialog at a time: a second request while one shows is ignored, as a
    // click behind a modal dialog would be.
    if (m_open)
        return nullptr;
    auto* dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setOption(QFileDialog::DontResolveSymlinks);
    dialog->setPalette(widgetPalette(m_theme));
    return dialog;
}

void FileChooser::show(QFileDialog* dialog, const QJSValue& done, bool asList)
{
    m_open = dialog;
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        if (m_open == dialog)
            m_open = nullptr;
    });
    // Qt's own dialog reports its choice through filesSelected, the native
    // ones through urlsSelected; selectedUrls() answers for both.
    connect(dialog, &QDialog::accepted, this, [this, dialog, done, asList] {
        const QList<QUrl> urls = dialog->selectedUrls();
        if (urls.isEmpty() || !done.isCallable())
            return;
        // A list goes as URLs, which a view model's QList<QUrl> takes as they are.
        QJSValue callback = done;
        const QJSValue result =
            callback.call({asList ? m_engine->toScriptValue(urls) : QJSValue(urlText(urls.first()))});
        if (result.isError())
            WendleLog::log(QStringLiteral("FileChooser: the view's answer failed: ") + result.toString());
    });
    dialog->winId();
    if (QWindow* handle = dialog->windowHandle())
        handle->setTransientParent(QGuiApplication::focusWindow());
    dialog->open();
}

void FileChooser::saveFile(const QString& title, const QUrl& proposedFile, const QStringList& nameFilters,
                           const QJSValue& done)
{
    QFileDialog* dialog = makeDialog(title);
    if (!dialog)
        return;
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(nameFilters);
    const QFileInfo proposed(proposedFile.toLocalFile());
    dialog->setDirectory(proposed.absolutePath());
    dialog->selectFile(proposed.fileName());
    // The filter's extension is added to a name typed without one.
    const QString suffix = QFileInfo(proposed.fileName()).suffix();
    if (!suffix.isEmpty())
        dialog->setDefaultSuffix(suffix);
    show(dialog, done, false);
}

void FileChooser::openFiles(const QString& title, const QUrl& folder, const QStringList& nameFilters, bool several,
                            const QJSValue& done)
{
    QFileDialog* dialog = makeDialog(title);
    if (!dialog)
        return;
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilters(nameFilters);
    dialog->setDirectory(folder.isLocalFile() ? folder.toLocalFile() : Paths::documentsDirectory());
    show(dialog, done, several);
}

void FileChooser::chooseFolder(const QString& title, const QUrl& folder, const QString& acceptLabel,
                               const QJSValue& done)
{
    QFileDialog* dialog = makeDialog(title);
    if (!dialog)
        return;
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    if (folder.isLocalFile())
        dialog->setDirectory(folder.toLocalFile());
    show(dialog, done, false);
}
