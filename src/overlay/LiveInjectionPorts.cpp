/*
 * Implements the clipboard port on QClipboard. A counter rises on every dataChanged signal,
 * including the ones our own setText, setImage and restore cause. save copies the current formats
 * one at a time within the byte and time budget from ClipboardSaveLimits, and restore writes them
 * back as a fresh QMimeData.
 */
#include "overlay/LiveInjectionPorts.h"

#include "base/WendleLog.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

QtInjectionClipboard::QtInjectionClipboard(ClipboardSaveLimits limits, QObject* parent)
    : QObject(parent), clipboard_(QGuiApplication::clipboard()), limits_(limits)
{
    // Counts every change, ours included, so callers compare counts before and after their own
    // write rather than expecting zero.
    connect(clipboard_, &QClipboard::dataChanged, this, [this] { ++changes_; });
}

SavedClipboard QtInjectionClipboard::save()
{
    SavedClipboard saved;
    const QMimeData* data = clipboard_->mimeData();
    if (!data)
        return saved;
    QElapsedTimer clock;
    clock.start();
    qint64 total = 0;
    QStringList leftOut;
    for (const QString& format : data->formats()) {
        // The time check runs before each read. Once the budget is spent, every remaining format
        // is skipped and logged with "(time)", though a single slow read is not cut short.
        if (clock.elapsed() > limits_.readTime.count()) {
            leftOut.append(format + QStringLiteral(" (time)"));
            continue;
        }
        const QByteArray bytes = data->data(format);
        // A format that would overflow the budget is skipped, but later smaller ones can still
        // fit. For example, with 32 MiB allowed and 30 MiB kept, a 4 MiB format is dropped and a
        // following 1 MiB one is kept.
        if (total + bytes.size() > limits_.totalBytes) {
            leftOut.append(format + QStringLiteral(" (%1 bytes)").arg(bytes.size()));
            continue;
        }
        total += bytes.size();
        saved.formats.append({format, bytes});
    }
    if (!leftOut.isEmpty())
        WendleLog::log(QStringLiteral("TextInjector — clipboard formats not saved for the restore: ")
                       + leftOut.join(QStringLiteral(", ")));
    return saved;
}

void QtInjectionClipboard::restore(const SavedClipboard& saved)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : saved.formats)
        data->setData(format, bytes);
    // setMimeData takes ownership of the object, hence the release. An empty save restores an
    // empty clipboard.
    clipboard_->setMimeData(data.release());
}

void QtInjectionClipboard::setText(const QString& text) { clipboard_->setText(text); }

void QtInjectionClipboard::setImage(const QImage& image) { clipboard_->setImage(image); }
