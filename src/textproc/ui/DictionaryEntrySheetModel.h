#pragma once

#include "textproc/records/PersonalDictionaryEntry.h"

#include <QObject>

#include <functional>
#include <optional>

// The add/edit sheet of one dictionary word. Edits touch nothing until
// save(), which hands the built entry to the action the sheet was opened with.
class DictionaryEntrySheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString word READ word WRITE setWord NOTIFY wordChanged)
    Q_PROPERTY(QString aliasesText READ aliasesText WRITE setAliasesText NOTIFY aliasesTextChanged)
    Q_PROPERTY(bool showAdvanced READ showAdvanced WRITE setShowAdvanced NOTIFY showAdvancedChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY wordChanged)

public:
    static constexpr int kMaximumLength = 100;

    using SaveAction = std::function<void(const PersonalDictionaryEntry&)>;

    // Without an entry the sheet adds a word; with one it edits that word.
    DictionaryEntrySheetModel(std::optional<PersonalDictionaryEntry> entry, SaveAction onSave,
                              QObject* parent = nullptr);

    QString title() const;
    QString word() const { return m_word; }
    // Cuts a change to its first 100 user-perceived characters.
    void setWord(const QString& word);
    QString aliasesText() const { return m_aliasesText; }
    void setAliasesText(const QString& text);
    bool showAdvanced() const { return m_showAdvanced; }
    void setShowAdvanced(bool show);
    bool canSave() const;

    // Saves and closes; does nothing while the word is blank.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void cancel();

    // The entry save() would build now.
    PersonalDictionaryEntry buildEntry() const;
    // Comma-separated misspellings, trimmed, empty pieces dropped.
    static QStringList parseAliases(const QString& text);

signals:
    void wordChanged();
    void aliasesTextChanged();
    void showAdvancedChanged();
    void closed();

private:
    std::optional<QUuid> m_existingId;
    std::optional<QDateTime> m_existingCreatedAt;
    SaveAction m_onSave;
    QString m_word;
    QString m_aliasesText;
    bool m_showAdvanced = false;
};
