/*
 * Backs the add and edit sheet for one dictionary word. The constructor copies an edited entry
 * into text fields, and the setters cap each field at kMaximumLength user-perceived characters.
 * save() builds an entry from the fields, passes it to the save action and emits closed.
 */
#include "textproc/ui/DictionaryEntrySheetModel.h"

#include "textproc/records/DictionaryWords.h"
#include "textproc/TextUnits.h"

DictionaryEntrySheetModel::DictionaryEntrySheetModel(std::optional<PersonalDictionaryEntry> entry, SaveAction onSave,
                                                     QObject* parent)
    : QObject(parent)
    , m_onSave(std::move(onSave))
{
    if (entry) {
        m_existingId = entry->id;
        m_existingCreatedAt = entry->createdAt;
        m_word = entry->word;
        m_aliasesText = entry->aliases.value_or(QStringList()).join(QStringLiteral(", "));
    }
    // The advanced section starts open only when an edited entry already has misspellings.
    m_showAdvanced = !m_aliasesText.isEmpty();
}

QString DictionaryEntrySheetModel::title() const
{
    return m_existingId ? QStringLiteral("Edit Word") : QStringLiteral("Add Word");
}

namespace {

// Stores `text` cut to the limit; true when the field's value changed or the
// cut has to be shown to the view that sent the longer text.
bool storeLimited(QString& field, const QString& text)
{
    const QString limited = TextUnits::leftGraphemes(text, DictionaryEntrySheetModel::kMaximumLength);
    // Returns false only when nothing changed and nothing was cut. Typing a 101st character into a
    // full field leaves the field equal but still returns true, so the view is told to drop the
    // extra character.
    if (limited == field && limited == text)
        return false;
    field = limited;
    return true;
}

}  // namespace

void DictionaryEntrySheetModel::setWord(const QString& word)
{
    if (storeLimited(m_word, word))
        emit wordChanged();
}

void DictionaryEntrySheetModel::setAliasesText(const QString& text)
{
    if (storeLimited(m_aliasesText, text))
        emit aliasesTextChanged();
}

void DictionaryEntrySheetModel::setShowAdvanced(bool show)
{
    if (show == m_showAdvanced)
        return;
    m_showAdvanced = show;
    emit showAdvancedChanged();
}

bool DictionaryEntrySheetModel::canSave() const
{
    return !DictionaryWords::isBlank(m_word);
}

QStringList DictionaryEntrySheetModel::parseAliases(const QString& text)
{
    QStringList aliases;
    // Empty pieces are dropped twice: by the split for ",," and after trimming for ", ,". For
    // example, "teh, ,  hte" gives teh and hte.
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString alias = DictionaryWords::trimmedHorizontally(piece);
        if (!alias.isEmpty())
            aliases.append(alias);
    }
    return aliases;
}

PersonalDictionaryEntry DictionaryEntrySheetModel::buildEntry() const
{
    const QStringList aliases = parseAliases(m_aliasesText);
    PersonalDictionaryEntry entry;
    // An added entry gets a new id each time buildEntry runs, while an edited one keeps its id and
    // creation time.
    entry.id = m_existingId.value_or(QUuid::createUuid());
    entry.word = DictionaryWords::trimmedHorizontally(m_word);
    if (!aliases.isEmpty())
        entry.aliases = aliases;
    entry.createdAt = m_existingCreatedAt.value_or(QDateTime::currentDateTimeUtc());
    return entry;
}

bool DictionaryEntrySheetModel::save()
{
    if (!canSave())
        return false;
    // closed is emitted even without an action, so the sheet still closes.
    if (m_onSave)
        m_onSave(buildEntry());
    emit closed();
    return true;
}

void DictionaryEntrySheetModel::cancel()
{
    emit closed();
}
