/*
 * Builds the fixed table of offered languages once, and looks languages up in it by code.
 */
#include "base/records/LanguageCatalog.h"

namespace LanguageCatalog {

const QList<LanguageInfo>& allLanguages()
{
    // The list is built on the first call only; a function-local static is initialised once even
    // when threads call at the same time.
    static const QList<LanguageInfo> languages = [] {
        struct Row {
            const char* code;
            const char* name;
            const char* nativeName;
        };
        // Each row's English name, native name and code are UTF-8 literals, decoded below.
        static const Row rows[] = {
            {"ar", "Arabic", "العربية"},       {"bg", "Bulgarian", "Български"}, {"zh", "Chinese", "中文"},
            {"hr", "Croatian", "Hrvatski"},    {"cs", "Czech", "Čeština"},       {"da", "Danish", "Dansk"},
            {"nl", "Dutch", "Nederlands"},     {"en", "English", "English"},     {"et", "Estonian", "Eesti"},
            {"fi", "Finnish", "Suomi"},        {"fr", "French", "Français"},     {"de", "German", "Deutsch"},
            {"el", "Greek", "Ελληνικά"},       {"hi", "Hindi", "हिन्दी"},          {"hu", "Hungarian", "Magyar"},
            {"it", "Italian", "Italiano"},     {"ja", "Japanese", "日本語"},     {"ko", "Korean", "한국어"},
            {"lv", "Latvian", "Latviešu"},     {"lt", "Lithuanian", "Lietuvių"}, {"mt", "Maltese", "Malti"},
            {"pl", "Polish", "Polski"},        {"pt", "Portuguese", "Português"}, {"ro", "Romanian", "Română"},
            {"ru", "Russian", "Русский"},      {"sk", "Slovak", "Slovenčina"},   {"sl", "Slovenian", "Slovenščina"},
            {"es", "Spanish", "Español"},      {"sv", "Swedish", "Svenska"},     {"uk", "Ukrainian", "Українська"},
        };
        QList<LanguageInfo> out;
        for (const Row& row : rows) {
            const QString code = QString::fromUtf8(row.code);
            // Grammar correction is marked only for English, and each recogniser code is the same
            // as the two-letter code.
            out.append({code, QString::fromUtf8(row.name), QString::fromUtf8(row.nativeName),
                        code == QLatin1String("en"), code});
        }
        return out;
    }();
    return languages;
}

std::optional<LanguageInfo> language(const QString& code)
{
    // A linear scan over the 30 entries. The first exact match is returned as a copy.
    for (const LanguageInfo& info : allLanguages()) {
        if (info.code == code)
            return info;
    }
    return std::nullopt;
}

}  // namespace LanguageCatalog
