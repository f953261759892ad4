#pragma once

#include "textproc/records/PersonalDictionary.h"
#include "textproc/ui/DictionaryEntrySheetModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>

#include <functional>

// Where the editor reads and changes the one live dictionary (the application
// state's). `modify` applies a change in place as one change, which the
// owner saves.
struct PersonalDictionarySource {
    std::function<PersonalDictionary()> current;
    std::function<void(const std::function<void(PersonalDictionary&)>&)> modify;
};

// The personal-dictionary editor's list: one row per word in stored order,
// the add and edit sheets, deletion, export and import. Keeps no copy of the
// dictionary; call refresh() whenever the dictionary changes.
class PersonalDictionaryViewModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY countChanged)
    Q_PROPERTY(DictionaryEntrySheetModel* sheet READ sheet NOTIFY sheetChanged)
    Q_PROPERTY(bool alertVisible READ alertVisible NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(QUrl proposedExportFile READ proposedExportFile CONSTANT)

public:
    enum Role { IdRole = Qt::UserRole + 1, WordRole, AliasesLineRole };

    explicit PersonalDictionaryViewModel(PersonalDictionarySource source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;
    QString footerText() const;
    DictionaryEntrySheetModel* sheet() const { return m_sheet; }
    bool alertVisible() const { return !m_alertTitle.isEmpty(); }
    QString alertTitle() const { return m_alertTitle; }
    QString alertMessage() const { return m_alertMessage; }
    // personal-dictionary.json in the Documents folder, as the export's
    // save dialog proposes it.
    QUrl proposedExportFile() const;

    Q_INVOKABLE void openAddSheet();
    Q_INVOKABLE void openEditSheet(const QString& id);
    Q_INVOKABLE void removeEntry(const QString& id);
    // Both report a failure through the alert (and the log); a success shows nothing.
    Q_INVOKABLE bool exportTo(const QUrl& file);
    Q_INVOKABLE bool importFrom(const QUrl& file);
    Q_INVOKABLE void dismissAlert();
    Q_INVOKABLE QString suggestedFileName() const { return QStringLiteral("personal-dictionary.json"); }

public slots:
    // Re-reads the dictionary; connect it to the owner's change signal.
    void refresh();

signals:
    void countChanged();
    void sheetChanged();
    void alertChanged();

private:
    void openSheet(std::optional<PersonalDictionaryEntry> entry, DictionaryEntrySheetModel::SaveAction action);
    void closeSheet();
    void showAlert(const QString& title, const QString& message);

    PersonalDictionarySource m_source;
    PersonalDictionary m_shown;
    QPointer<DictionaryEntrySheetModel> m_sheet;
    QString m_alertTitle;
    QString m_alertMessage;
};

namespace textproc {
// Makes the editor's types known to QML.
void registerQmlTypes();
}  // namespace textproc
