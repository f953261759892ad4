#pragma once

#include "base/records/LanguageCatalog.h"
#include "models/records/ModelInfo.h"
#include "ui/settings/ListRow.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>

class AppState;
class CancellationToken;

// The sheet that offers the on-device models able to transcribe one language:
// take one already on disk, or download one, and then dictate in that
// language. One sheet runs one download at a time; Cancel stops it, drops its
// progress and closes. A download outlives the sheet unless cancelled.
class ModelDownloadSheet : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // The rows for QML, each told only of its own changes.
    Q_PROPERTY(QList<QObject*> rowItems READ rowItems CONSTANT)
    Q_PROPERTY(QString downloadError READ downloadError NOTIFY downloadErrorChanged)

public:
    ModelDownloadSheet(AppState& state, LanguageInfo language, QObject* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    // The models for the language, best tier first: id, name, detail,
    // recommended, and action: "use", "progress" (with progress), "spinner"
    // or "download".
    QVariantList rows() const;
    QList<QObject*> rowItems() const { return {m_rowItems.cbegin(), m_rowItems.cend()}; }
    QString downloadError() const { return m_downloadError; }
    QString languageCode() const { return m_language.code; }

    // Take a model already on disk: the language becomes the dictation one.
    Q_INVOKABLE void useModel(const QString& modelId);
    Q_INVOKABLE void download(const QString& modelId);
    Q_INVOKABLE void cancel();

signals:
    void rowsChanged();
    void downloadErrorChanged();
    // The sheet is done and goes away.
    void closeRequested();

private:
    void refreshRows();
    QCoro::Task<void> runDownload(ModelInfo model, std::shared_ptr<CancellationToken> cancel);
    void downloadEnded(const std::optional<QString>& failure);

    QPointer<AppState> m_state;
    LanguageInfo m_language;
    QList<ListRow*> m_rowItems;
    std::optional<QString> m_downloadingModelId;
    QString m_downloadError;
    // The running download's cancellation, kept so Cancel can raise it.
    std::shared_ptr<CancellationToken> m_downloadCancel;
};
