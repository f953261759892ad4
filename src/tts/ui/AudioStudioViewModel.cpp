/*
 * Backs the audio studio page: it holds the text, voice, speed and format, estimates cost,
 * previews through the playback controller and exports through a TTSExportJob. Speed, format and
 * picker choices are written to the target's preferences, and each change emits changed, from
 * which the page reads its state. A generation counter guards the voice: syncFromDefaults may
 * resolve the stored voice later from an asynchronous list, and a picker choice or a newer sync
 * made in between wins. Errors from exports and file drops sit in one error slot until dismissed.
 */
#include "tts/ui/AudioStudioViewModel.h"

#include "app/DefaultsStore.h"
#include "base/SaveLocation.h"
#include "tts/TTSContentChunker.h"
#include "tts/VoiceResolver.h"
#include "tts/playback/TTSPlaybackController.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/ui/TTSVoicePickerViewModel.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStringDecoder>

#include <cmath>

namespace {

// Same order as speedChoices, so an index means the same speed in both; speedIndex and
// chooseSpeedIndex hard-code their count of five.
const double speeds[] = {0.75, 1.0, 1.25, 1.5, 2.0};

}  // namespace

// Starts with the system default voice and shows it in the picker until syncFromDefaults resolves
// the stored one.
AudioStudioViewModel::AudioStudioViewModel(TTSSettingsTarget target, TTSVoicePickerViewModel* picker, QObject* parent)
    : QObject(parent), m_target(target), m_picker(picker), m_voice(SystemVoiceProvider::staticDefaultVoice())
{
    if (m_picker) {
        m_picker->setSelection(m_voice);
        connect(m_picker, &TTSVoicePickerViewModel::chosen, this, [this](const TTSVoice& voice) {
            // A voice list still on its way must not take the user's pick back.
            ++m_voiceGeneration;
            m_voice = voice;
            // A picker choice is saved as the target's voice; setVoice, by contrast, only shows a
            // voice.
            TTSPreferences::commitVoice(m_target, voice);
            emit changed();
        });
    }
}

AudioStudioViewModel::~AudioStudioViewModel() = default;

QObject* AudioStudioViewModel::voicePicker() const
{
    return m_picker;
}

// Dollars per million characters, e.g. 10,000 characters on ElevenLabs give 300 × 10000 / 1e6 =
// 3.00.
double AudioStudioViewModel::pricePerMillion(TTSProviderID provider)
{
    switch (provider) {
    case TTSProviderID::system: return 0;
    case TTSProviderID::elevenLabs: return 300;
    case TTSProviderID::deepgram: return 15;
    case TTSProviderID::groq: return 5;
    case TTSProviderID::cartesia: return 50;
    }
    return 0;
}

void AudioStudioViewModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit changed();
}

void AudioStudioViewModel::setVoice(const TTSVoice& voice)
{
    m_voice = voice;
    if (m_picker)
        m_picker->setSelection(voice);
    emit changed();
}

QString AudioStudioViewModel::characterCountText() const
{
    return QStringLiteral("%1 characters").arg(TTSContentChunker::characterCount(m_text));
}

QString AudioStudioViewModel::costEstimate() const
{
    if (m_voice.provider == TTSProviderID::system)
        return QStringLiteral("Free (local)");
    // e.g. 10,000 characters on Deepgram give 15 × 10000 / 1e6 = 0.15, shown as "≈ $0.15".
    const double estimate = pricePerMillion(m_voice.provider) * TTSContentChunker::characterCount(m_text) / 1e6;
    return QString::asprintf("\u2248 $%.2f", estimate);
}

double AudioStudioViewModel::exportEstimate() const
{
    // Unlike costEstimate, this counts the trimmed text, as exportTo sends, and gives 0 instead of
    // a label for system voices.
    return pricePerMillion(m_voice.provider) * TTSContentChunker::characterCount(m_text.trimmed()) / 1e6;
}

QString AudioStudioViewModel::confirmationTitle() const
{
    return QString::asprintf("This export will cost approximately $%.2f", exportEstimate());
}

QString AudioStudioViewModel::confirmationText() const
{
    return QStringLiteral("Continue with ") + TTSProviderIDs::displayName(m_voice.provider) + u'?';
}

QString AudioStudioViewModel::proposedFileName() const
{
    return QStringLiteral("wendle-audio.") + TTSAudioFormats::rawValue(m_format);
}

QUrl AudioStudioViewModel::proposedFileUrl() const
{
    // Without an output-folder callback, an empty folder is passed to SaveLocation.
    return SaveLocation::proposedFile(m_outputFolder ? m_outputFolder() : QString(), proposedFileName());
}

QString AudioStudioViewModel::formatNameFilter() const
{
    const QString extension = TTSAudioFormats::rawValue(m_format);
    // e.g. wav gives "WAV audio (*.wav)".
    return extension.toUpper() + QStringLiteral(" audio (*.") + extension + u')';
}

QStringList AudioStudioViewModel::speedChoices() const
{
    return {QStringLiteral("0.75x"), QStringLiteral("1.0x"), QStringLiteral("1.25x"), QStringLiteral("1.5x"),
            QStringLiteral("2.0x")};
}

int AudioStudioViewModel::speedIndex() const
{
    // The 0.001 tolerance lets a stored speed such as 1.2500001 still select 1.25x; any other
    // speed gives -1, no selection.
    for (int i = 0; i < 5; ++i) {
        if (std::abs(speeds[i] - m_speed) < 0.001)
            return i;
    }
    return -1;
}

void AudioStudioViewModel::chooseSpeedIndex(int index)
{
    // Out-of-range indices are ignored, leaving speed and preferences unchanged.
    if (index < 0 || index >= 5)
        return;
    m_speed = speeds[index];
    TTSPreferences::commitSpeed(m_target, m_speed);
    emit changed();
}

void AudioStudioViewModel::chooseFormatIndex(int index)
{
    if (index < 0 || index > 2)
        return;
    // The index is cast straight to the enum, so the page's format choices must follow enum order:
    // mp3, wav, m4a.
    m_format = TTSAudioFormat(index);
    TTSPreferences::commitFormat(m_target, m_format);
    emit changed();
}

void AudioStudioViewModel::syncFromDefaults()
{
    const DefaultsStore& store = *m_target.store;
    // A missing, zero or negative stored speed falls back to 1.0.
    const double storedSpeed = store.number(QStringLiteral("tts.defaultSpeed")).value_or(0);
    m_speed = storedSpeed > 0 ? storedSpeed : 1.0;
    m_format = TTSPreferences::storedFormat(store);
    const TTSProviderID provider =
        TTSProviderIDs::fromRawValue(store.string(QStringLiteral("tts.defaultProviderID")).value_or(QString()))
            .value_or(TTSProviderID::system);
    const QString voiceId = store.string(QStringLiteral("tts.defaultVoiceID")).value_or(QString());
    // Speed and format show at once; the voice follows, possibly later.
    emit changed();
    // A new generation turns any earlier sync still waiting for its list into a no-op.
    const quint64 generation = ++m_voiceGeneration;
    const auto choose = [this, voiceId, generation](const QList<TTSVoice>& voices) {
        if (generation != m_voiceGeneration)
            return;  // the user picked a voice, or the defaults were read again, meanwhile
        setVoice(VoiceResolver::storedOrDefault(voiceId, voices, SystemVoiceProvider::staticDefaultVoice()));
    };
    // A list the catalog already holds resolves the voice synchronously.
    if (const auto listed = m_target.catalog->voices(provider)) {
        choose(*listed);
        return;
    }
    const auto source = m_target.registry->provider(provider);
    // An unregistered provider resolves against an empty list.
    if (!source) {
        choose({});
        return;
    }
    // Parented to this object, and the connection's context is this, so an answer arriving after
    // destruction is not delivered.
    auto* watcher = new QFutureWatcher<QList<TTSVoice>>(this);
    connect(watcher, &QFutureWatcher<QList<TTSVoice>>::finished, this, [watcher, choose] {
        watcher->deleteLater();
        // A future that ends without a result, such as a failed fetch, resolves against an empty
        // list instead of reading a missing result.
        choose(watcher->future().resultCount() > 0 ? watcher->result() : QList<TTSVoice>());
    });
    watcher->setFuture(source->voices());
}

void AudioStudioViewModel::preview()
{
    const QString trimmed = m_text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Stops whatever is playing, then applies the page's speed, so the preview plays at the studio
    // speed.
    m_target.controller->stop();
    m_target.controller->setSpeed(m_speed);
    // The page's voice speaks this preview only; the app-wide voice stays.
    m_target.controller->play(trimmed,
                              TTSSource{TTSSource::Kind::studio, QStringLiteral("studio-preview"), QStringLiteral("Audio Studio")},
                              m_voice);
}

void AudioStudioViewModel::exportTo(const QUrl& destination)
{
    const QString trimmed = m_text.trimmed();
    // Text that trims to nothing, a running export or a non-file URL is ignored without any error.
    if (trimmed.isEmpty() || isExporting() || !destination.isLocalFile())
        return;
    const QString chosen = destination.toLocalFile();
    m_export = std::make_unique<TTSExportJob>(*m_target.registry);
    m_exportStarted = QDateTime::currentDateTimeUtc();
    m_exportText = trimmed;
    // Voice and format are copied now so telemetry and the rename check describe what was
    // exported, even if the page changes meanwhile.
    const TTSVoice voice = m_voice;
    const TTSAudioFormat format = m_format;
    connect(m_export.get(), &TTSExportJob::finished, this, [this, chosen, voice, format](const QString& written) {
        if (m_target.telemetry) {
            m_target.telemetry->capture(
                QStringLiteral("tts_export_completed"),
                {{QStringLiteral("provider"), TTSProviderIDs::rawValue(voice.provider)},
                 {QStringLiteral("voice"), voice.id},
                 {QStringLiteral("format"), TTSAudioFormats::rawValue(format)},
                 {QStringLiteral("char_count"), TTSContentChunker::characterCount(m_exportText)},
                 {QStringLiteral("duration_ms"), m_exportStarted.msecsTo(QDateTime::currentDateTimeUtc())}});
        }
        // When the job wrote a different path, e.g. a .wav in place of a chosen .mp3, a notice
        // naming the real file goes into the error slot, and exportFinished still reports the
        // written path.
        if (QFileInfo(written).absoluteFilePath() != QFileInfo(chosen).absoluteFilePath()) {
            UserFacingError renamed;
            renamed.title = QStringLiteral("Saved as ") + QFileInfo(written).suffix().toUpper();
            renamed.message = QStringLiteral("MP3 isn't supported by the System voice — saved as ")
                + QFileInfo(written).fileName() + QStringLiteral(" instead. Cloud voices can write MP3 directly.");
            renamed.telemetryCode = QStringLiteral("tts_export_extension_rewritten");
            m_error = renamed;
        }
        emit changed();
        emit exportFinished(written);
    });
    connect(m_export.get(), &TTSExportJob::failed, this, [this](std::exception_ptr error) {
        showError(UserFacingError::fromTTS(error));
    });
    m_export->start(trimmed, voice, m_speed, format, chosen);
    emit changed();
}

void AudioStudioViewModel::dropFile(const QUrl& file)
{
    const QString path = file.toLocalFile();
    const QFileInfo info(path);
    // Checked only for files that exist; megabytes are decimal and divided as integers, so
    // 2,500,000 bytes reports "2 MB".
    if (info.exists() && info.size() > 1'000'000) {
        UserFacingError tooLarge;
        tooLarge.title = QStringLiteral("File too large");
        tooLarge.message = QStringLiteral("Drop a file smaller than 1 MB. %1 MB is well above any TTS provider's "
                                          "per-request limit.")
                               .arg(info.size() / 1'000'000);
        tooLarge.telemetryCode = QStringLiteral("audio_studio_drop_too_large");
        showError(tooLarge);
        return;
    }
    QFile input(path);
    // An unreadable file, or one that is not valid UTF-8, is dropped without an error and leaves
    // the text as it was.
    if (!input.open(QIODevice::ReadOnly))
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString contents = decoder.decode(input.readAll());
    if (decoder.hasError())
        return;
    // Replaces the whole text; setText emits changed only when it differs.
    setText(contents);
}

void AudioStudioViewModel::dismissError()
{
    m_error.reset();
    emit changed();
}

void AudioStudioViewModel::showError(const UserFacingError& error)
{
    m_error = error;
    emit changed();
}
