/*
 * Drives eSpeak NG in synchronous mode on a single worker thread that never expires: voices() and
 * synthesize() run their library work as tasks posted to m_worker. The voice table is read once by
 * listOnce and serves both the voices() answer and voice selection. While espeak_Synth runs, the
 * file-level running record points at the sink, the code point index and the text, so the
 * closure-less callback onSynth can map word events to UTF-16 ranges and pass audio on; the record
 * is cleared when espeak_Synth returns.
 */
#include "tts/providers/EspeakEngine.h"

#include "base/WendleLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPromise>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>

namespace {

// The sink of the synthesis now running; eSpeak's callback has no closure.
struct Running {
    const EspeakEngine::Sink* sink = nullptr;
    const CodePointIndex* index = nullptr;
    const QString* text = nullptr;
    bool stopped = false;
};
Running running;

int onSynth(short* samples, int count, espeak_EVENT* events)
{
    // Returning 1 asks eSpeak to stop; once a sink has refused, later callbacks for the same text
    // stop at once.
    if (running.stopped || !running.sink)
        return 1;
    for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type != espeakEVENT_WORD)
            continue;
        // The event position is 1-based in code points; it is shifted to 0-based and mapped to
        // UTF-16, e.g. for a surrogate pair, a space, then "ab", position 3 of length 2 covers
        // code points 2..4 and UTF-16 3..5.
        const int start = std::max(event->text_position - 1, 0);
        EspeakEngine::Word word{running.index->utf16Offset(start),
                                running.index->utf16Offset(start + std::max(event->length, 0)),
                                event->audio_position};
        // eSpeak reads a symbol such as an emoji as several words; those
        // after the first land on the white space behind it.
        if (running.text->mid(word.startUtf16, word.endUtf16 - word.startUtf16).trimmed().isEmpty())
            continue;
        if (running.sink->word && !running.sink->word(word)) {
            running.stopped = true;
            return 1;
        }
    }
    // A block's word events go out before its audio. A false from either sink callback marks the
    // run stopped, which makes synthesize report false.
    if (samples && count > 0 && running.sink->audio
        && !running.sink->audio(std::span<const qint16>(samples, size_t(count)))) {
        running.stopped = true;
        return 1;
    }
    return 0;
}

// "English_(America)" reads "English (America)".
QString displayName(const char* name)
{
    return QString::fromUtf8(name).replace(u'_', u' ');
}

// eSpeak writes languages lower-case ("en-us", "en-gb-x-rp"); BCP-47 case
// capitalises two-letter regions.
QString bcp47(const QString& language)
{
    // Only two-letter parts not following an x marker are upper-cased, so en-gb-x-rp gives
    // en-GB-x-rp.
    QStringList parts = language.split(u'-');
    for (int i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 2 && parts[i - 1] != QStringLiteral("x"))
            parts[i] = parts[i].toUpper();
    }
    return parts.join(u'-');
}

bool mbrolaDataPresent(const QString& identifier)
{
    // "mb/mb-en1" speaks with the MBROLA database "en1".
    const QString database = identifier.section(u'/', -1).mid(3);
    // mid(3) drops the "mb-" prefix; the database counts as present as a file, or as a same-named
    // file inside a same-named directory.
    return QFileInfo::exists(QStringLiteral("/usr/share/mbrola/") + database)
        || QFileInfo::exists(QStringLiteral("/usr/share/mbrola/") + database + u'/' + database);
}

// Selects a voice by its identifier. eSpeak's look-up by name now and then
// misses an installed voice, so the voice's own name and language from the
// list are the second way in.
bool selectVoice(const QString& identifier, const QHash<QString, std::pair<QByteArray, QByteArray>>& entries)
{
    // An empty identifier selects nothing, so the caller moves on to the fallback voice.
    if (identifier.isEmpty())
        return false;
    if (espeak_SetVoiceByName(identifier.toUtf8().constData()) == EE_OK)
        return true;
    const auto entry = entries.find(identifier);
    if (entry == entries.end())
        return false;
    espeak_VOICE wanted{};
    wanted.name = entry->first.constData();
    // The second way needs the voice to have been listed; an empty language goes in as a null
    // pointer, not an empty string.
    wanted.languages = entry->second.isEmpty() ? nullptr : entry->second.constData();
    return espeak_SetVoiceByProperties(&wanted) == EE_OK;
}

}  // namespace

// Records the UTF-16 offset of each code point plus a final end entry; "a", a surrogate pair, "b"
// gives 0, 1, 3, 4. A lone high surrogate counts as one code point.
CodePointIndex::CodePointIndex(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        m_offsets.append(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    m_offsets.append(int(text.size()));
}

int CodePointIndex::utf16Offset(int codePoint) const
{
    // Out-of-range code points clamp to the first or the end entry, so a word running past the
    // text ends at text.size().
    return m_offsets[std::clamp(codePoint, 0, int(m_offsets.size()) - 1)];
}

EspeakEngine& EspeakEngine::shared()
{
    static EspeakEngine engine;
    return engine;
}

EspeakEngine::EspeakEngine()
{
    // One thread that never expires runs tasks one at a time, so eSpeak's global state and the
    // running record are never used by two tasks at once.
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

bool EspeakEngine::initialise()
{
    if (m_initialised)
        return true;
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 100, nullptr, 0);
    // On failure m_initialised stays false and the next call tries again.
    if (rate <= 0) {
        WendleLog::log(QStringLiteral("TTS.system: eSpeak NG could not start"));
        return false;
    }
    espeak_SetSynthCallback(onSynth);
    m_initialised = true;
    return true;
}

int EspeakEngine::wordsPerMinute(double speed)
{
    // Rounded, then clamped, so a speed of 0 gives 80 and any product above 450 gives 450.
    return std::clamp(int(std::lround(normalWordsPerMinute * speed)), 80, 450);
}

TTSVoice EspeakEngine::fallbackVoice()
{
    return TTSVoice{QStringLiteral("gmw/en-US"), TTSProviderID::system, QStringLiteral("English (America)"),
                    QStringLiteral("en-US"), TTSVoice::QualityTier::standard};
}

TTSVoice EspeakEngine::defaultVoice(const QList<TTSVoice>& voices, const QString& localeName)
{
    // de_DE.UTF-8 becomes de-de; the exact tag is tried against every voice before the bare
    // language de, both compared lower-case, and with neither the fixed fallback is returned.
    const QString full = QString(localeName).replace(u'_', u'-').section(u'.', 0, 0).toLower();
    const QString language = full.section(u'-', 0, 0);
    for (const QString& wanted : {full, language}) {
        for (const TTSVoice& voice : voices) {
            if (voice.language && voice.language->toLower() == wanted)
                return voice;
        }
    }
    return fallbackVoice();
}

template <typename T, typename Work>
QFuture<T> EspeakEngine::post(Work work)
{
    // Started before the task is queued, so the future is running from the start; the result is
    // added on the worker thread.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    m_worker.start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

QFuture<QList<TTSVoice>> EspeakEngine::voices()
{
    // A failed initialise leaves m_voices empty, so that call answers with an empty list.
    return post<QList<TTSVoice>>([this] {
        listOnce();
        return m_voices;
    });
}

void EspeakEngine::listOnce()
{
    // eSpeak NG appends to its own table on every listing until it overflows,
    // so the voices are listed once per process.
    if (m_listed || !initialise())
        return;
    // Marked before the loop, so a listing that yields no voices is not repeated; a failed
    // initialise leaves it unmarked for a retry.
    m_listed = true;
    for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
        const QString identifier = QString::fromUtf8((*voice)->identifier);
        if (identifier.contains(QStringLiteral("!v/")) || identifier.startsWith(QStringLiteral("variants/")))
            continue;
        if (identifier.startsWith(QStringLiteral("mb/")) && !mbrolaDataPresent(identifier))
            continue;
        // languages: a priority byte, then a NUL-terminated name, repeated.
        const char* languages = (*voice)->languages;
        std::optional<QString> language;
        QByteArray firstLanguage;
        // Only the first language is kept; a non-zero languages[1] means a name follows the
        // priority byte.
        if (languages && languages[0] && languages[1]) {
            firstLanguage = QByteArray(languages + 1);
            language = bcp47(QString::fromUtf8(firstLanguage));
        }
        // Keeps the raw name and first language for selectVoice's second way in.
        m_entries.insert(identifier, {QByteArray((*voice)->name), firstLanguage});
        m_voices.append(TTSVoice{identifier, TTSProviderID::system, displayName((*voice)->name), language,
                                 TTSVoice::QualityTier::standard});
    }
    // Voices with the same display name, compared ignoring case, keep the library's order.
    std::stable_sort(m_voices.begin(), m_voices.end(), [](const TTSVoice& a, const TTSVoice& b) {
        return a.displayName.compare(b.displayName, Qt::CaseInsensitive) < 0;
    });
}

QFuture<bool> EspeakEngine::synthesize(QString text, QString voiceId, double speed, Sink sink)
{
    return post<bool>([this, text, voiceId, speed, sink] {
        if (!initialise())
            return false;
        listOnce();
        // When neither voice can be selected, synthesis still runs with whatever voice eSpeak has
        // selected.
        if (!selectVoice(voiceId, m_entries) && !selectVoice(fallbackVoice().id, m_entries))
            WendleLog::log(QStringLiteral("TTS.system: no voice could be selected for ") + voiceId);
        espeak_SetParameter(espeakRATE, wordsPerMinute(speed), 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        const CodePointIndex index(text);
        // These pointers refer to locals of this task and are valid only while espeak_Synth runs;
        // in synchronous mode every callback happens inside that call, and the record is reset
        // before the locals go.
        running = Running{&sink, &index, &text, false};
        const QByteArray utf8 = text.toUtf8();
        // The length counts the terminating NUL.
        const espeak_ERROR result = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                                 espeakCHARS_UTF8, nullptr, nullptr);
        const bool stopped = running.stopped;
        running = Running{};
        // True only when the library reported success and no sink refused.
        return result == EE_OK && !stopped;
    });
}
