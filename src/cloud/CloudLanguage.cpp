/*
 * Maps a catalogue language code to its recogniser code and passes unknown codes through
 * unchanged.
 */
#include "cloud/CloudLanguage.h"

#include "base/records/LanguageCatalog.h"

QString recogniserLanguageCode(const QString& code)
{
    if (const auto info = LanguageCatalog::language(code))
        return info->whisperCode;
    return code;
}
