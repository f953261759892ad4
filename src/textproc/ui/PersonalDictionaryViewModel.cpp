/*
 * Presents the personal dictionary as a QML list and drives its add and edit sheet, alerts, import
 * and export. The list shows a snapshot, m_shown, taken from the source. Changes go through the
 * source's modify and reach the list only when refresh() takes a new snapshot. Each sheet is
 * created as a child of the model, one at a time, and is deleted after it emits closed.
 */
#include "textproc/ui/PersonalDictionaryViewModel.h"

#include "base/WendleLog.h"
#include "base/Paths.h"
#include "base/SaveLocation.h"

#include <QFile>
#include <QQmlEngine>

PersonalDictionaryViewModel::PersonalDictionaryViewModel(PersonalDictionarySource source, QObject* parent)
    : QAbstractListModel(parent)
    , m_source(std::move(source))
    , m_shown(m_source.current())
{
}

int PersonalDictionaryViewModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_shown.entries.size());
}

QVariant PersonalDictionaryViewModel::data(const QModelIndex& index, int role) const
{
    // Rows past the end of the snapshot return an empty value rather than reading out of range.
    if (!index.isValid() || index.row() >= m_shown.entries.size())
        return {};
    const PersonalDictionaryEntry& entry = m_shown.entries.at(index.row());
    switch (role) {
    case IdRole:
        return entry.id.toString(QUuid::WithoutBraces);
    case Qt::DisplayRole:
    case WordRole:
        return entry.word;
    case AliasesLineRole: {
        const QStringList aliases = entry.aliases.value_or(QStringList());
        // Entries with no aliases, or with an empty list, get an empty line.
        return aliases.isEmpty() ? QString() : QStringLiteral("Also matches: ") + aliases.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> PersonalDictionaryViewModel::roleNames() const
{
    // DisplayRole gets no name here, so QML reads the word through the word role.
    return {{IdRole, "entryId"}, {WordRole, "word"}, {AliasesLineRole, "aliasesLine"}};
}

int PersonalDictionaryViewModel::count() const
{
    return int(m_shown.entries.size());
}

QString PersonalDictionaryViewModel::footerText() const
{
    // One entry reads "1 words" as well: the label counts, it does not inflect.
    return QStringLiteral("%1 words").arg(count());
}

QUrl PersonalDictionaryViewModel::proposedExportFile() const
{
    return SaveLocation::proposedFile(Paths::documentsDirectory(), suggestedFileName());
}

void PersonalDictionaryViewModel::refresh()
{
    // A reset redraws every row. countChanged is emitted only when the number of rows differs, so
    // editing a word in place announces no count change.
    const int before = count();
    beginResetModel();
    m_shown = m_source.current();
    endResetModel();
    if (count() != before)
        emit countChanged();
}

void PersonalDictionaryViewModel::openAddSheet()
{
    openSheet(std::nullopt, [this](const PersonalDictionaryEntry& entry) {
        m_source.modify([&](PersonalDictionary& dictionary) { dictionary.add(entry); });
    });
}

void PersonalDictionaryViewModel::openEditSheet(const QString& id)
{
    // The entry is looked up in the source's current dictionary rather than the snapshot. An id
    // not found there opens no sheet.
    const QUuid uuid = QUuid::fromString(id);
    const PersonalDictionary dictionary = m_source.current();
    const auto found = std::find_if(dictionary.entries.cbegin(), dictionary.entries.cend(),
                                    [&](const PersonalDictionaryEntry& entry) { return entry.id == uuid; });
    if (found == dictionary.entries.cend())
        return;
    openSheet(*found, [this](const PersonalDictionaryEntry& entry) {
        m_source.modify([&](PersonalDictionary& dictionary) { dictionary.update(entry); });
    });
}

void PersonalDictionaryViewModel::openSheet(std::optional<PersonalDictionaryEntry> entry,
                                            DictionaryEntrySheetModel::SaveAction action)
{
    // Any open sheet is closed first, so at most one sheet exists at a time.
    closeSheet();
    m_sheet = new DictionaryEntrySheetModel(std::move(entry), std::move(action), this);
    connect(m_sheet, &DictionaryEntrySheetModel::closed, this, &PersonalDictionaryViewModel::closeSheet);
    emit sheetChanged();
}

void PersonalDictionaryViewModel::closeSheet()
{
    if (!m_sheet)
        return;
    // deleteLater is used because closeSheet runs from the sheet's own closed signal while the
    // sheet is still inside save or cancel.
    m_sheet->deleteLater();
    m_sheet = nullptr;
    emit sheetChanged();
}

void PersonalDictionaryViewModel::removeEntry(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    m_source.modify([&](PersonalDictionary& dictionary) { dictionary.remove(uuid); });
}

bool PersonalDictionaryViewModel::exportTo(const QUrl& file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    // The source's current dictionary is exported, not the shown snapshot.
    if (const auto error = m_source.current().save(path)) {
        WendleLog::log(QStringLiteral("PersonalDictionary: ERROR: export to %1 failed: %2").arg(path, error->message));
        showAlert(QStringLiteral("Export Failed"),
                  QStringLiteral("The dictionary could not be saved to %1: %2").arg(path, error->message));
        return false;
    }
    return true;
}

bool PersonalDictionaryViewModel::importFrom(const QUrl& file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    auto loaded = PersonalDictionary::load(path);
    // The log keeps the detailed error, while the user sees one fixed message.
    if (auto* error = std::get_if<PersonalDictionaryFileError>(&loaded)) {
        WendleLog::log(QStringLiteral("PersonalDictionary: import of %1 failed: %2").arg(path, error->message));
        showAlert(QStringLiteral("Import Failed"),
                  QStringLiteral("The selected file is not a valid Wendle dictionary file."));
        return false;
    }
    const PersonalDictionary imported = std::get<PersonalDictionary>(loaded);
    // The import goes through the source like any other change, so merge handles duplicate words
    // and taken ids.
    m_source.modify([&](PersonalDictionary& dictionary) { dictionary.merge(imported); });
    return true;
}

void PersonalDictionaryViewModel::showAlert(const QString& title, const QString& message)
{
    m_alertTitle = title;
    m_alertMessage = message;
    emit alertChanged();
}

void PersonalDictionaryViewModel::dismissAlert()
{
    m_alertTitle.clear();
    m_alertMessage.clear();
    emit alertChanged();
}

namespace textproc {

void registerQmlTypes()
{
    // Uncreatable: QML can use these types when given them but cannot construct them.
    qmlRegisterUncreatableType<PersonalDictionaryViewModel>(
        "Wendle.TextProcessing", 1, 0, "PersonalDictionaryViewModel", QStringLiteral("Provided by the application"));
    qmlRegisterUncreatableType<DictionaryEntrySheetModel>(
        "Wendle.TextProcessing", 1, 0, "DictionaryEntrySheetModel", QStringLiteral("Opened by the dictionary list"));
}

}  // namespace textproc
