#pragma once

#include "models/records/ModelInfo.h"
#include "ui/settings/ListRow.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>

class AppState;

// The MODELS card: the active model and one row per catalogue model, each
// with the one control its state allows (download, load, use a cloud model
// after a confirmation, or go and store its key). Everything shown is derived
// from the central state, so work started elsewhere shows here at once. The
// downloads and loads a row starts run to their end, also after the card goes.
class ModelSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasActiveModel READ hasActiveModel NOTIFY changed)
    Q_PROPERTY(QString activeName READ activeName NOTIFY changed)
    Q_PROPERTY(QString activeStatus READ activeStatus NOTIFY changed)
    // The chosen model is a cloud model without its key: the banner names it
    // as chosen and says where the key goes.
    Q_PROPERTY(bool keyMissing READ keyMissing NOTIFY changed)
    Q_PROPERTY(QString keyNotice READ keyNotice NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The rows for QML, each told only of its own changes.
    Q_PROPERTY(QList<QObject*> rowItems READ rowItems CONSTANT)
    Q_PROPERTY(bool confirmingCloudModel READ confirmingCloudModel NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY confirmationChanged)

public:
    explicit ModelSettingsModel(AppState& state, QObject* parent = nullptr);

    bool hasActiveModel() const;
    // The loaded model, else the chosen cloud model that has no key.
    QString activeName() const;
    // "Active  ·  " and the size, or "Cloud" for a cloud model; "Chosen  ·  "
    // for a chosen cloud model that has no key and so is not loaded.
    QString activeStatus() const;
    bool keyMissing() const;
    QString keyNotice() const;
    // Per catalogue model: id, name, tags (text, kind), detail, state
    // ("active", "loading", "downloading", "present", "absent"), button
    // (empty without one), progress, percent and failure (why the last
    // download or load the row started did not end with the model in use,
    // empty otherwise).
    QVariantList rows() const;
    QList<QObject*> rowItems() const { return {m_rowItems.cbegin(), m_rowItems.cend()}; }

    bool confirmingCloudModel() const { return !m_cloudModelForConfirmation.isEmpty(); }
    QString confirmationTitle() const;
    QString confirmationMessage() const;

    // The row's button.
    Q_INVOKABLE void activate(const QString& modelId);
    Q_INVOKABLE void confirmCloudModel();
    Q_INVOKABLE void cancelCloudModel();

signals:
    void changed();
    void confirmationChanged();

private:
    void refresh();
    QString rowState(const ModelInfo& model) const;
    // What the row says went wrong, if anything.
    QString failure(const ModelInfo& model) const;
    bool hasCloudApiKey(const ModelInfo& model) const;
    void handleCloudAction(const ModelInfo& model);
    void showFailure(const QString& modelId, const QString& failure);
    QCoro::Task<void> loadModel(ModelInfo model);
    QCoro::Task<void> downloadModel(ModelInfo model);

    QPointer<AppState> m_state;
    QList<ListRow*> m_rowItems;
    QString m_cloudModelForConfirmation;
    // Per model id; a row's failure goes when the row is pressed again.
    QHash<QString, QString> m_failures;
    // Cloud models pressed without their provider's key: the row says what
    // is missing until the key is there or the row is pressed again.
    QSet<QString> m_keyAskedFor;
};
