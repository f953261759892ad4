/*
 * Tests the espeak-based system voice from end to end: EspeakEngine's voice list, its locale
 * defaults and speed-to-rate table, the code-point to UTF-16 index, and SystemVoiceProvider's
 * streamed word spans, pause and resume, interruption, cancellation and failure when no audio
 * output exists. Collected subscribes to a TTSEventStream's event and ended signals and records
 * what arrives. The tests then poll its flags and lists with waitUntil under a timeout.
 * MonitorRecorder runs parec on the monitor of a sink named "speaker", so one test can check that
 * sound really played.
 */
#include "tts/providers/EspeakEngine.h"
#include "tts/providers/SystemVoiceProvider.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using wendle::test::waitUntil;

namespace {

// Records what the events of one stream were.
struct Collected {
    // Word spans in the order the stream emitted them.
    QList<TTSWordSpan> spans;
    // Set only when a TTSFinished event arrives, copied from its totalSeconds.
    std::optional<double> total;
    // finished and ended are kept apart: a stream that is interrupted or cancelled ends without
    // ever finishing, and the tests check that difference.
    bool finished = false;
    bool ended = false;

    // The lambdas capture this, so the object must stay alive as long as the stream can emit. Each
    // test builds it right after synthesize and keeps it on the stack for the whole test.
    explicit Collected(const std::shared_ptr<TTSEventStream>& stream)
    {
        // Each event is a variant; get_if picks out word spans and the finish event, and any other
        // alternative is ignored.
        QObject::connect(stream.get(), &TTSEventStream::event, [this](const TTSEvent& event) {
            if (const auto* span = std::get_if<TTSWordSpan>(&event))
                spans.append(*span);
            if (const auto* end = std::get_if<TTSFinished>(&event)) {
                finished = true;
                total = end->totalSeconds;
            }
        });
        QObject::connect(stream.get(), &TTSEventStream::ended, [this] { ended = true; });
    }
};

// Builds a request on the engine's fallback voice with mp3 format; speed defaults to 1.0.
TTSRequest speak(const QString& text, double speed = 1.0)
{
    return TTSRequest{text, EspeakEngine::fallbackVoice(), speed, TTSAudioFormat::mp3};
}

// Cuts each span's half-open UTF-16 range [startChar, endChar) out of the text, so a span from 0
// to 4 over "Café naïve" gives "Café".
QStringList wordsOf(const QString& text, const QList<TTSWordSpan>& spans)
{
    QStringList words;
    for (const TTSWordSpan& span : spans)
        words << text.mid(span.startChar, span.endChar - span.startChar);
    return words;
}

// Raw 16-bit mono audio of the "speaker" sink's monitor, read while it runs.
class MonitorRecorder {
public:
    // Records raw signed 16-bit little-endian mono at 22050 Hz, the layout rms reads back as
    // qint16 samples.
    MonitorRecorder()
    {
        process.start(QStringLiteral("parec"), {QStringLiteral("--device=speaker.monitor"), QStringLiteral("--raw"),
                                                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=22050"),
                                                 QStringLiteral("--channels=1")});
        process.waitForStarted();
    }
    ~MonitorRecorder() { stop(); }
    // Terminates parec, waits up to 3 s, then appends whatever output is left. Calling it again,
    // as the destructor does, only adds leftover bytes to the same buffer.
    QByteArray stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(3000);
        }
        audio += process.readAllStandardOutput();
        return audio;
    }
    // Root mean square of the samples divided by 32768, so full scale is about 1.0. An odd
    // trailing byte is dropped by the integer division, and empty audio gives 0. For example, a
    // steady sample value of 3277 gives about 0.1, well above the 0.01 threshold.
    static double rms(const QByteArray& audio)
    {
        const auto* samples = reinterpret_cast<const qint16*>(audio.constData());
        const qsizetype count = audio.size() / 2;
        double sum = 0;
        for (qsizetype i = 0; i < count; ++i)
            sum += double(samples[i]) * samples[i];
        return count ? std::sqrt(sum / count) / 32768.0 : 0;
    }

private:
    QProcess process;
    QByteArray audio;
};

}  // namespace

// Voice listing: there must be more than 20 voices, gmw/en-US must carry a readable name and a BCP
// 47 tag, and every voice must be a standard-tier system voice with no "!v/" in its id and no
// underscore in its name.
TEST(EspeakEngine, voiceListUsesIdentifiersNamesAndBcp47)
{
    const QList<TTSVoice> voices = EspeakEngine::shared().voices().result();
    ASSERT_GT(voices.size(), 20);
    const auto american = std::find_if(voices.begin(), voices.end(),
                                       [](const TTSVoice& v) { return v.id == QStringLiteral("gmw/en-US"); });
    ASSERT_NE(american, voices.end());
    EXPECT_EQ(american->displayName, QStringLiteral("English (America)"));
    EXPECT_EQ(american->language, QStringLiteral("en-US"));
    for (const TTSVoice& voice : voices) {
        EXPECT_EQ(voice.provider, TTSProviderID::system);
        EXPECT_EQ(voice.qualityTier, TTSVoice::QualityTier::standard);
        EXPECT_FALSE(voice.id.contains(QStringLiteral("!v/"))) << voice.id.toStdString();
        EXPECT_FALSE(voice.displayName.contains(u'_')) << voice.displayName.toStdString();
        // An id under "mb/" counts as a failure for every such voice found.
        if (voice.id.startsWith(QStringLiteral("mb/")))
            ADD_FAILURE() << "MBROLA voice without its data: " << voice.id.toStdString();
    }
}

TEST(EspeakEngine, defaultVoiceAndRateTables)
{
    const QList<TTSVoice> voices = EspeakEngine::shared().voices().result();
    struct Case {
        const char* locale;
        const char* expectedLanguagePrefix;
    };
    // Both the C locale and the unknown xx_YY must fall back to an en-US voice, and en_US.UTF-8
    // must resolve as en-US despite its encoding suffix.
    for (const Case& c : {Case{"de_DE", "de"}, Case{"en_US.UTF-8", "en-US"}, Case{"fr_FR", "fr"}, Case{"C", "en-US"},
                          Case{"xx_YY", "en-US"}}) {
        const TTSVoice voice = EspeakEngine::defaultVoice(voices, QString::fromUtf8(c.locale));
        ASSERT_TRUE(voice.language) << c.locale;
        EXPECT_TRUE(voice.language->startsWith(QString::fromUtf8(c.expectedLanguagePrefix)))
            << c.locale << " gave " << voice.language->toStdString();
    }
    struct Rate {
        double speed;
        int wpm;
    };
    // The table is linear at 175 wpm per unit of speed in the middle, and bounded at both ends.
    // 3.0 gives 450, not 525. 0.25 gives 80, not 43.75. 0.5 gives 88, because 87.5 rounds up.
    for (const Rate& r : {Rate{1.0, 175}, Rate{2.0, 350}, Rate{0.25, 80}, Rate{3.0, 450}, Rate{0.5, 88}})
        EXPECT_EQ(EspeakEngine::wordsPerMinute(r.speed), r.wpm) << r.speed;
}

// The emoji is one code point but two UTF-16 units, so code point 2 starts at unit 3. An index
// past the end clamps to the text's length of 5.
TEST(CodePointIndex, mapsCodePointsToUtf16)
{
    const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80" "b\xC3\xA9");  // a, grinning face, b, é
    const CodePointIndex index(text);
    EXPECT_EQ(index.utf16Offset(0), 0);
    EXPECT_EQ(index.utf16Offset(1), 1);
    EXPECT_EQ(index.utf16Offset(2), 3);
    EXPECT_EQ(index.utf16Offset(3), 4);
    EXPECT_EQ(index.utf16Offset(4), 5);
    EXPECT_EQ(index.utf16Offset(99), 5);
}

// Accented words and an emoji check that spans are UTF-16 offsets into the original text. The
// recorder starts before synthesis so that it catches the first sound.
TEST(SystemVoiceProvider, speaksWordsInOrderOnTheirUtf16Spans)
{
    SystemVoiceProvider provider;
    MonitorRecorder recorder;
    const QString text = QString::fromUtf8("Caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9. A smile \xF0\x9F\x98\x80 then more words follow.");
    const auto stream = provider.synthesize(speak(text));
    Collected collected(stream);
    ASSERT_TRUE(waitUntil([&] { return collected.ended; }, std::chrono::seconds(30)));
    const QByteArray audio = recorder.stop();

    EXPECT_TRUE(collected.finished);
    ASSERT_TRUE(collected.total);
    // A total of more than two seconds shows that the finish event carries a real duration.
    EXPECT_GT(*collected.total, 2.0);
    const QStringList words = wordsOf(text, collected.spans);
    const QStringList expected{QString::fromUtf8("Caf\xC3\xA9"), QString::fromUtf8("na\xC3\xAFve"),
                               QString::fromUtf8("r\xC3\xA9sum\xC3\xA9"), "A", "smile", "then", "more", "words",
                               "follow"};
    QStringList spoken;
    for (const QString& word : words) {
        EXPECT_FALSE(word.trimmed().isEmpty()) << "a span on white space";
        // Strips one trailing period or comma, so "résumé." matches "résumé".
        const QString bare = QString(word).remove(QRegularExpression(QStringLiteral("[.,]$")));
        // Words outside the expected list are skipped, such as any span the engine gives the
        // emoji. The words that are kept must still come in order and in full.
        if (expected.contains(bare))
            spoken << bare;
    }
    EXPECT_EQ(spoken, expected) << words.join(u'|').toStdString();
    // Spans must move strictly forward in the text, while their start times only need to be
    // non-decreasing.
    for (qsizetype i = 1; i < collected.spans.size(); ++i) {
        EXPECT_GT(collected.spans[i].startChar, collected.spans[i - 1].startChar);
        EXPECT_GE(collected.spans[i].startSeconds, collected.spans[i - 1].startSeconds);
    }
    EXPECT_GT(MonitorRecorder::rms(audio), 0.01) << "no sound reached the speaker sink";
}

TEST(SystemVoiceProvider, pauseHoldsAtAWordAndResumeGoesOn)
{
    SystemVoiceProvider provider;
    const QString text = QStringLiteral("One two three four five six seven eight nine ten eleven twelve.");
    const auto stream = provider.synthesize(speak(text));
    Collected collected(stream);
    // Pausing after three words makes sure the pause lands mid-speech.
    ASSERT_TRUE(waitUntil([&] { return collected.spans.size() >= 3; }, std::chrono::seconds(20)));
    provider.pause();
    ASSERT_TRUE(waitUntil([&] { return provider.isPaused(); }, std::chrono::seconds(20)));
    // Words heard before the pause may still be on their way.
    QCoreApplication::sendPostedEvents();
    // Snapshot after flushing posted events, so any later growth can only come from speech that
    // went on during the pause.
    const qsizetype heard = collected.spans.size();
    // waitUntil returning false means that within 800 ms no new span came and the stream did not
    // end.
    EXPECT_FALSE(waitUntil([&] { return collected.spans.size() > heard || collected.ended; },
                           std::chrono::milliseconds(800)))
        << "words went on while paused";
    provider.resume();
    ASSERT_TRUE(waitUntil([&] { return collected.ended; }, std::chrono::seconds(30)));
    EXPECT_TRUE(collected.finished);
    // The last span must be exactly "twelve", so spans leave out the trailing period.
    EXPECT_EQ(wordsOf(text, collected.spans).last(), QStringLiteral("twelve"));
    EXPECT_GT(collected.spans.size(), heard);
}

TEST(SystemVoiceProvider, aNewRequestEndsTheOldStreamWithoutFinishing)
{
    SystemVoiceProvider provider;
    const auto first = provider.synthesize(speak(QStringLiteral("This sentence is long enough to be interrupted.")));
    Collected one(first);
    const auto second = provider.synthesize(speak(QStringLiteral("Short.")));
    Collected two(second);
    ASSERT_TRUE(waitUntil([&] { return two.ended; }, std::chrono::seconds(20)));
    // Starting a second request ends the first stream, but never marks it finished.
    EXPECT_TRUE(one.ended);
    EXPECT_FALSE(one.finished);
    // On a busy machine its first words may have gone out before the second
    // request came; never all eight of them.
    EXPECT_LT(one.spans.size(), 8);
    EXPECT_TRUE(two.finished);

    // The consumer cancelling ends the speech.
    const auto third = provider.synthesize(speak(QStringLiteral("Cancelled while it speaks these words.")));
    // Cancel must stop speech at once: isSpeaking is checked with no wait.
    third->cancel();
    EXPECT_FALSE(provider.isSpeaking());
}

TEST(SystemVoiceProvider, withoutAnAudioOutputTheSpeechFailsInsteadOfPlayingOn)
{
    // A sound server that is not there: the sink has no output to open.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    SystemVoiceProvider provider;
    const auto stream = provider.synthesize(speak(QStringLiteral("Nobody will hear this sentence.")));
    Collected events(stream);
    bool failed = false;
    // failed is connected only after synthesize returns, so the test relies on the failure being
    // emitted later rather than inside synthesize.
    QObject::connect(stream.get(), &TTSEventStream::failed, [&] { failed = true; });
    ASSERT_TRUE(waitUntil([&] { return failed || events.ended; }, std::chrono::seconds(20)))
        << "the speech neither ended nor failed";
    EXPECT_TRUE(failed);
    EXPECT_FALSE(events.finished);
    EXPECT_FALSE(provider.isSpeaking());
}
