/*
 * Checks TTSPlaybackController against a ScriptedProvider registered for Deepgram and against the
 * system voice. SetUp sends the log to a scratch file, points TMPDIR at a scratch folder and
 * records every telemetry event in order. Tests then assert on log lines, event names and
 * properties, the cache size and files left on disk. Cloud cases cover download, caching and
 * replay, private download files, a body cut mid-way, unplayable audio and stopping early. System
 * cases cover play decisions and word highlights across a speed change.
 */
#include "tts/playback/TTSPlaybackController.h"

#include "ScriptedProvider.h"
#include "base/WendleLog.h"
#include "support/TestSupport.h"
#include "tts/TTSAudioCache.h"
#include "tts/providers/EspeakEngine.h"
#include "tts/providers/SystemVoiceProvider.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/records/TTSProviderError.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

// Its provider id matches the one the fixture registers the ScriptedProvider under.
const TTSVoice cloudVoice{QStringLiteral("aura-asteria-en"), TTSProviderID::deepgram, QStringLiteral("Asteria"),
                          std::nullopt, TTSVoice::QualityTier::standard};
const TTSSource note{TTSSource::Kind::note, QStringLiteral("note-1"), QStringLiteral("A note")};

// Reads the whole log each time, so a substring check also matches lines written earlier in the
// same test.
QString readLog()
{
    QFile file(WendleLog::path());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Download files named wendle-tts-* in the shared temp folder, which follows the TMPDIR set in
// SetUp.
QStringList tempDownloads()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("wendle-tts-*")}, QDir::Files);
}

class PlaybackControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WendleLog::setPath(wendle::test::scratchDir() + QStringLiteral("/wendle.log"));
        // TMPDIR is set before the controller is built, so every temporary file it makes goes
        // under the scratch folder.
        qputenv("TMPDIR", (wendle::test::scratchDir() + QStringLiteral("/tmp")).toUtf8());
        QDir().mkpath(wendle::test::scratchDir() + QStringLiteral("/tmp"));
        provider = std::make_shared<ScriptedProvider>(TTSProviderID::deepgram, toneWav(0.6), TTSAudioFormat::wav);
        // Reported as the total length in the TTSFinished event that closes each answer.
        provider->totalSeconds = 0.6;
        registry.setProvider(TTSProviderID::deepgram, provider);
        TTSPlaybackDependencies deps;
        deps.registry = &registry;
        deps.cache = &cache;
        deps.systemVoice = &systemVoice;
        // Appends each event with its properties in order, so tests can index events by position.
        telemetry.setCapture([this](const QString& event, const QVariantMap& properties) {
            events.append({event, properties});
        });
        deps.telemetry = &telemetry;
        controller = std::make_unique<TTSPlaybackController>(std::move(deps));
    }

    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& [name, properties] : events)
            names << name;
        return names;
    }

    // Declared before controller, so these objects are built before it and destroyed after it; the
    // controller holds pointers to them.
    TTSTelemetry telemetry;
    TTSEngineRegistry registry;
    TTSAudioCache cache{wendle::test::scratchDir() + QStringLiteral("/cache")};
    SystemVoiceProvider systemVoice;
    std::shared_ptr<ScriptedProvider> provider;
    QList<std::pair<QString, QVariantMap>> events;
    std::unique_ptr<TTSPlaybackController> controller;
};

}  // namespace

TEST_F(PlaybackControllerTest, cloudAudioIsDownloadedCachedPlayedAndReplayedFromTheCache)
{
    controller->play(QStringLiteral("  Hello there. How are you?"), note, cloudVoice);
    // Checked at once: play has already started buffering or playing when it returns.
    EXPECT_TRUE(controller->isBuffering() || controller->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return controller->isPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return !controller->isPlaying(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(provider->requests, 1);
    // The request carries the trimmed text.
    EXPECT_EQ(provider->lastRequest.text, QStringLiteral("Hello there. How are you?"));
    EXPECT_EQ(provider->lastRequest.format, TTSAudioFormat::mp3);
    ASSERT_TRUE(controller->currentSource());
    // Estimated sentences in UTF-16 offsets of the text as given.
    ASSERT_TRUE(controller->currentHighlight());
    // The text as given has two leading spaces, so "How" starts at 2 + 13 = 15, and mid(15, 12)
    // must read "How are you?".
    EXPECT_EQ(controller->currentText().mid(controller->currentHighlight()->startChar, 12), QStringLiteral("How are you?"));
    EXPECT_TRUE(tempDownloads().isEmpty());
    EXPECT_EQ(eventNames(), (QStringList{"tts_playback_started", "tts_playback_completed"}));
    // Events so far: 0 started, 1 completed; the first play was not cached.
    EXPECT_EQ(events[0].second.value("cached").toBool(), false);

    // Ended: the same source again, with the same voice as the default, plays
    // from the cache with no request.
    controller->setVoice(cloudVoice);
    // After the end, toggling replays the current source, and because it plays from the cache it
    // is playing at once without buffering.
    controller->togglePlayPause();
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_FALSE(controller->isBuffering());
    ASSERT_TRUE(waitUntil([&] { return !controller->isPlaying(); }, std::chrono::seconds(10)));
    EXPECT_EQ(provider->requests, 1);
    EXPECT_TRUE(readLog().contains(QStringLiteral("TTS.play: cache hit at ")));
    // events[2] is the second tts_playback_started, after the first started and completed.
    EXPECT_EQ(events[2].second.value("cached").toBool(), true);
}

// The download is the spoken text as audio: it is written to the app's
// private runtime folder for the user alone, never to the shared temp folder.
TEST_F(PlaybackControllerTest, aCloudDownloadIsWrittenForTheUserAloneOutsideTheSharedTempFolder)
{
    // The first answer stays open after its audio, so the download file can be inspected while it
    // is still being written.
    provider->holdRequest = 1;
    controller->play(QStringLiteral("Words for my ears only."), note, cloudVoice);
    QFileInfoList downloads;
    // Polls the private runtime folder until the download appears.
    ASSERT_TRUE(waitUntil([&] {
        downloads = privateSpeechFiles(QStringLiteral("wendle-tts-"));
        return !downloads.isEmpty();
    })) << "shared temp folder holds: " << tempDownloads().join(u',').toStdString();
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(ownerOnly(downloads.first())) << std::oct << int(downloads.first().permissions());
    EXPECT_TRUE(tempDownloads().isEmpty());

    // Ending the held answer lets the download finish and play.
    provider->release();
    ASSERT_TRUE(waitUntil([&] { return controller->isPlaying(); }));
    ASSERT_TRUE(waitUntil([&] { return !controller->isPlaying(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(controller->lastError());
    // No wendle-tts- file remains afterwards, so the download was moved into the cache.
    EXPECT_TRUE(privateSpeechFiles(QStringLiteral("wendle-tts-")).isEmpty()) << "the download went into the cache";
}

TEST_F(PlaybackControllerTest, aBodyCutMidwayShowsAnErrorAndAdoptsNothing)
{
    // Every request fails with an offline error after its first piece.
    provider->failAfterFirstPiece = true;
    provider->failure = std::make_exception_ptr(TTSProviderError::networkOffline(TTSProviderID::deepgram));
    controller->play(QStringLiteral("Cut off."), note, cloudVoice);
    ASSERT_TRUE(waitUntil([&] { return controller->lastError().has_value(); }));
    // The shown error must carry the same telemetry code as the user-facing mapping of the
    // provider error.
    EXPECT_EQ(controller->lastError()->telemetryCode, UserFacingError::fromTTS(TTSProviderError::networkOffline(
                                                                               TTSProviderID::deepgram))
                                                          .telemetryCode);
    EXPECT_FALSE(controller->currentSource());
    EXPECT_FALSE(controller->isBuffering());
    EXPECT_TRUE(tempDownloads().isEmpty());
    // Waits for pending cache work first, so the zero size means the partial body was never
    // stored.
    cache.waitForIdle();
    EXPECT_EQ(cache.totalBytes(), 0);
    ASSERT_TRUE(eventNames().contains(QStringLiteral("tts_playback_failed")));
    EXPECT_EQ(events.last().second.value("error_code").toString(), QStringLiteral("network_offline"));
}

TEST_F(PlaybackControllerTest, anUnplayableFileIsReportedNotPlayedSilently)
{
    // 4,000 bytes of 0x01 labelled MP3 cannot be decoded, so the controller must report an error
    // instead of silently not playing.
    auto broken = std::make_shared<ScriptedProvider>(TTSProviderID::deepgram, QByteArray(4000, '\x01'),
                                                     TTSAudioFormat::mp3);
    registry.setProvider(TTSProviderID::deepgram, broken);
    controller->play(QStringLiteral("Noise."), note, cloudVoice);
    ASSERT_TRUE(waitUntil([&] { return controller->lastError().has_value(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PlaybackControllerTest, stoppingDuringTheDownloadAdoptsNothingAndShowsNoError)
{
    controller->play(QStringLiteral("Stopped early."), note, cloudVoice);
    controller->stop();
    // Over a 500 ms window neither playback nor an error may appear after stop.
    ASSERT_FALSE(waitUntil([&] { return controller->isPlaying() || controller->lastError(); },
                           std::chrono::milliseconds(500)));
    EXPECT_TRUE(tempDownloads().isEmpty());
    cache.waitForIdle();
    EXPECT_EQ(cache.totalBytes(), 0);
}

TEST_F(PlaybackControllerTest, playDecisionsTable)
{
    // Blank text changes nothing.
    controller->play(QStringLiteral(" \n "), note, cloudVoice);
    EXPECT_FALSE(controller->currentSource());
    EXPECT_TRUE(readLog().contains(QStringLiteral("TTS.play: empty text, ignoring")));

    // stop() while idle logs nothing.
    controller->stop();
    EXPECT_FALSE(readLog().contains(QStringLiteral("TTS.stop:")));

    // A system playback paused and played again for the same source (another
    // title) with the same voice resumes; with another voice it restarts.
    const TTSVoice system = EspeakEngine::fallbackVoice();
    controller->play(QStringLiteral("One two three four five six seven eight nine ten."), note, system);
    // Waits for the first highlight, so speech has really started before pausing.
    ASSERT_TRUE(waitUntil([&] { return controller->currentHighlight().has_value(); }, std::chrono::seconds(20)));
    controller->pause();
    EXPECT_TRUE(controller->isPaused());
    EXPECT_FALSE(controller->isPlaying());
    TTSSource renamed = note;
    renamed.title = QStringLiteral("Renamed");
    // Same kind and id with another title, other text and the same voice: the paused playback
    // resumes, keeping the first text and sending no second started event.
    controller->play(QStringLiteral("Different text"), renamed, system);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(readLog().contains(QStringLiteral("TTS.play: same source paused, resuming")));
    EXPECT_EQ(controller->currentText(), QStringLiteral("One two three four five six seven eight nine ten."));
    EXPECT_EQ(eventNames().count(QStringLiteral("tts_playback_started")), 1);

    // A speed change under 0.001 does nothing.
    controller->setSpeed(1.0005);
    EXPECT_FALSE(readLog().contains(QStringLiteral("TTS.speed:")));
    controller->stop();
    EXPECT_FALSE(controller->currentSource());
}

TEST_F(PlaybackControllerTest, systemVoiceFollowsWordsAndSpeedChangeGoesOnFromTheHighlightedWord)
{
    const QString text = QString::fromUtf8(
        "  The caf\xC3\xA9 \xF0\x9F\x98\x80 opened early, and everybody waited patiently outside for fresh bread.");
    controller->play(text, note, EspeakEngine::fallbackVoice());
    EXPECT_TRUE(controller->isPlaying());
    // Every highlight lies on a word of the text as given, leading spaces included.
    ASSERT_TRUE(waitUntil([&] { return controller->nativeSpans().size() >= 4; }, std::chrono::seconds(20)));
    for (const TTSWordSpan& span : controller->nativeSpans()) {
        const QString word = text.mid(span.startChar, span.endChar - span.startChar);
        EXPECT_FALSE(word.trimmed().isEmpty());
        EXPECT_EQ(word, word.trimmed()) << word.toStdString();
    }
    const qsizetype before = controller->nativeSpans().size();
    const TTSWordSpan highlighted = *controller->currentHighlight();
    // A system voice restarts at the new speed from the highlighted word, and the log line records
    // that word's offset and the text length.
    controller->setSpeed(1.5);
    EXPECT_TRUE(readLog().contains(QStringLiteral("TTS.speed: system resume at 1.5x from char %1/%2 t=")
                                       .arg(highlighted.startChar)
                                       .arg(text.size())));
    ASSERT_TRUE(waitUntil([&] { return !controller->isPlaying(); }, std::chrono::seconds(30)));
    const QList<TTSWordSpan> spans = controller->nativeSpans();
    ASSERT_GT(spans.size(), before);
    // The restart speaks on from the highlighted word: its first span is that word,
    // and offsets and times keep growing across the restart.
    EXPECT_EQ(spans[before].startChar, highlighted.startChar);
    for (qsizetype i = before + 1; i < spans.size(); ++i) {
        EXPECT_GT(spans[i].startChar, spans[i - 1].startChar);
        EXPECT_GE(spans[i].startSeconds, spans[i - 1].startSeconds);
    }
    EXPECT_GE(spans[before].startSeconds, spans[before - 1].startSeconds);
    // The last span is the final word, so the restart spoke to the end.
    EXPECT_EQ(text.mid(spans.last().startChar, 5), QStringLiteral("bread"));
    ASSERT_TRUE(controller->durationSeconds());
    EXPECT_GT(*controller->durationSeconds(), spans.last().startSeconds);
    EXPECT_EQ(eventNames(), (QStringList{"tts_playback_started", "tts_playback_completed"}));
    // System speech reports 0 ms to first audio.
    EXPECT_EQ(events.last().second.value("first_audio_ms").toLongLong(), 0);
}
