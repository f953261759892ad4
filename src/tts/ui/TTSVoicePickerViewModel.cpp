/*
 * Builds the voice menu from the catalog. Each provider gets either its voices as checkable rows
 * or one status row saying why none are listed, and menuRows flattens that into header-plus-rows
 * form. The selection starts as EspeakEngine's fallback voice and changes through setSelection or
 * choose. Choose looks the voice up in the catalog, reports it to telemetry, updates the selection
 * and emits chosen. Catalog changes re-emit changed, and sections are rebuilt on every read.
 */
#include "tts/ui/TTSVoicePickerViewModel.h"

#include "app/ProviderKeyPresence.h"
#include "tts/TTSTelemetry.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"

#include <QLocale>

TTSVoicePickerViewModel::TTSVoicePickerViewModel(TTSVoiceCatalog& catalog, const TTSTelemetry* telemetry,
                                                 SpeechSettingsLink settings, bool showUnavailable, QObject* parent)
    : QObject(parent),
      m_catalog(catalog),
      m_telemetry(telemetry),
      m_settings(settings),
      m_showUnavailable(showUnavailable),
      m_selection(EspeakEngine::fallbackVoice())
{
    connect(&m_catalog, &TTSVoiceCatalog::changed, this, &TTSVoicePickerViewModel::changed);
}

void TTSVoicePickerViewModel::setSelection(const TTSVoice& voice)
{
    m_selection = voice;
    emit changed();
}

QVariantList TTSVoicePickerViewModel::sections() const
{
    QVariantList sections;
    for (const TTSProviderID provider : TTSProviderIDs::all()) {
        // No list at all, while a key exists, shows as loading; an empty list falls through to the
        // later branches.
        const auto listed = m_catalog.voices(provider);
        const bool hasKey = m_catalog.hasKey(provider);
        QVariantList rows;
        const auto status = [&rows](const char* kind, const QString& text) {
            rows.append(QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)}, {QStringLiteral("text"), text}});
        };
        // Branch order decides the row. A keyed provider with an empty list gets loadFailed. A
        // keyless one, when showUnavailable is set, gets keyUnanswered or missingKey depending on
        // the keyring. A keyed system provider with no voices gets no section, and neither does
        // any keyless provider when showUnavailable is false.
        if (listed && !listed->isEmpty()) {
            for (const TTSVoice& voice : *listed)
                rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("voice")},
                                        {QStringLiteral("text"), composedVoiceLabel(voice)},
                                        {QStringLiteral("checked"), voice.id == m_selection.id},
                                        {QStringLiteral("provider"), TTSProviderIDs::rawValue(voice.provider)},
                                        {QStringLiteral("id"), voice.id}});
        } else if (!listed && hasKey) {
            status("loading", QStringLiteral("Loading voices…"));
        } else if (!hasKey && m_showUnavailable && m_catalog.keyUnanswered(provider)) {
            status("keyUnanswered", ProviderKeyPresence::unansweredText(TTSProviderIDs::displayName(provider))
                                        + QStringLiteral(": unlock the keyring to list its voices"));
        } else if (!hasKey && m_showUnavailable) {
            status("missingKey", QStringLiteral("Add API key in Speech settings"));
        } else if (provider != TTSProviderID::system && hasKey) {
            status("loadFailed", QStringLiteral("Couldn't load voices — check your API key"));
        } else {
            continue;
        }
        sections.append(QVariantMap{{QStringLiteral("title"), TTSProviderIDs::displayName(provider)},
                                    {QStringLiteral("rows"), rows}});
    }
    return sections;
}

QVariantList TTSVoicePickerViewModel::menuRows() const
{
    QVariantList rows;
    // The rows list is appended element by element, so its rows splice in flat after their header
    // instead of nesting.
    for (const QVariant& section : sections()) {
        const QVariantMap map = section.toMap();
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("header")},
                                {QStringLiteral("text"), map.value(QStringLiteral("title"))}});
        rows.append(map.value(QStringLiteral("rows")).toList());
    }
    return rows;
}

void TTSVoicePickerViewModel::warmAll()
{
    m_catalog.warmAll();
}

void TTSVoicePickerViewModel::choose(const QString& provider, const QString& id)
{
    const auto parsed = TTSProviderIDs::fromRawValue(provider);
    // An unknown provider, a list that has not loaded or an id no longer listed make the call do
    // nothing: no telemetry and no signal.
    if (!parsed)
        return;
    const auto listed = m_catalog.voices(*parsed);
    if (!listed)
        return;
    const auto it = std::find_if(listed->begin(), listed->end(), [&id](const TTSVoice& v) { return v.id == id; });
    if (it == listed->end())
        return;
    // Telemetry receives the old selection before setSelection replaces it.
    if (m_telemetry)
        m_telemetry->voiceChanged(m_selection, *it);
    setSelection(*it);
    // Emitted after setSelection's changed, so a listener already reads the new selection.
    emit chosen(*it);
}

void TTSVoicePickerViewModel::openSpeechSettings()
{
    m_settings.open();
}

QString TTSVoicePickerViewModel::localizedLanguageName(const QString& code)
{
    // Empty pieces are dropped, so "en--US" reads like "en-US" and an empty code returns an empty
    // name.
    const QStringList pieces = code.split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    const QLocale language(pieces.first());
    // A subtag QLocale cannot resolve maps to the C language and gives an empty name, so "xx-YY"
    // reads "(YY)".
    const QString name = language.language() == QLocale::C ? QString() : QLocale::languageToString(language.language());
    if (pieces.size() < 2)
        return name;
    // Only the second piece is used: "zh-Hant-TW" reads "Chinese (Hant)".
    return name.isEmpty() ? QStringLiteral("(%1)").arg(pieces[1]) : QStringLiteral("%1 (%2)").arg(name, pieces[1]);
}

QString TTSVoicePickerViewModel::composedVoiceLabel(const TTSVoice& voice)
{
    QStringList parts{voice.displayName};
    // The language is added only for a system voice that has one and only when it resolves to a
    // non-empty name.
    if (voice.provider == TTSProviderID::system && voice.language) {
        const QString language = localizedLanguageName(*voice.language);
        if (!language.isEmpty())
            parts << language;
    }
    // Other tiers add nothing, so a standard voice shows just its name, plus the language for a
    // system voice.
    if (voice.qualityTier == TTSVoice::QualityTier::premium)
        parts << QStringLiteral("Premium");
    else if (voice.qualityTier == TTSVoice::QualityTier::enhanced)
        parts << QStringLiteral("Enhanced");
    return parts.join(QStringLiteral(" · "));
}
