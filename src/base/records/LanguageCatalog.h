#pragma once

#include <QList>
#include <QString>

#include <optional>

// One language the app offers for dictation, files and meetings.
struct LanguageInfo {
    QString code;  // two-letter ISO 639-1 code; the identity
    QString name;
    QString nativeName;
    bool supportsGrammarCorrection = false;
    QString whisperCode;  // what the recognisers are given

    bool operator==(const LanguageInfo&) const = default;
};

namespace LanguageCatalog {

// The 30 languages, alphabetical by English name.
const QList<LanguageInfo>& allLanguages();

// Exact, case-sensitive lookup: "EN", "en-US" and "auto" find nothing.
std::optional<LanguageInfo> language(const QString& code);

}  // namespace LanguageCatalog
