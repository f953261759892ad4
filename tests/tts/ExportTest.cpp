/*
 * Checks the export job that turns text into one audio file, both from system speech and from a
 * scripted cloud provider that answers in chunks. Each test fills a TTSEngineRegistry, runs a
 * TTSExportJob through runExport until it emits finished or failed, then checks the written file's
 * name, decoded length or bytes. SetUp points TMPDIR at a scratch folder. That lets leftovers()
 * look for export pieces left in the shared temp folder, in hidden files beside the destination,
 * and in the app's private runtime folder. The cases cover format fallback, stitching, chunk file
 * permissions, byte copies, failure mid-export and direct rendering.
 */
#include "tts/export/AudioEncoder.h"
#include "tts/export/SystemSpeechRenderer.h"
#include "tts/export/TTSExporter.h"

#include "ScriptedProvider.h"
#include "support/TestSupport.h"
#include "tts/providers/EspeakEngine.h"
#include "tts/providers/TTSEngineRegistry.h"
#include "tts/records/TTSProviderError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using wendle::test::waitUntil;

namespace {

// A groq voice; tests register a ScriptedProvider under TTSProviderID::groq, so every request for
// this voice is answered with the scripted audio.
const TTSVoice groqVoice{QStringLiteral("Fritz-PlayAI"), TTSProviderID::groq, QStringLiteral("Fritz"), std::nullopt,
                         TTSVoice::QualityTier::standard};

// The open result is not checked, so a missing file reads as an empty array, which then fails any
// byte comparison made with it.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// ASSERT_TRUE in a void helper returns only from this helper on failure; the calling test goes on,
// with the failure recorded.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Three sentences of about 1,000 characters: three Groq requests.
QString threeChunkText()
{
    // Each pass adds 5 + 198 × 5 + 5 = 1,000 characters ending in a full stop, so the text is
    // 3,000 characters long and the tests expect exactly three requests of at most 1,200
    // characters.
    QString text;
    for (int s = 0; s < 3; ++s)
        text += QStringLiteral("Word ") + QStringLiteral("word ").repeated(198) + QStringLiteral("end. ");
    return text;
}

// Per-test folders: tmp stands in as the shared temp folder through TMPDIR, and out holds the
// export destinations.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp = wendle::test::scratchDir() + QStringLiteral("/tmp");
        out = wendle::test::scratchDir() + QStringLiteral("/out");
        QDir().mkpath(tmp);
        QDir().mkpath(out);
        // QDir::tempPath follows TMPDIR on Unix, so temporary files made by the code under test
        // land in tmp, where leftovers() and the privacy test can see them.
        qputenv("TMPDIR", tmp.toUtf8());
    }

    // Makes MP3 bytes by encoding a toneWav through AudioEncoder; both files are removed
    // afterwards, so repeated calls reuse the names and out keeps only the exported files.
    QByteArray mp3Tone(double seconds)
    {
        const QString wav = out + QStringLiteral("/tone.wav");
        const QString mp3 = out + QStringLiteral("/tone.mp3");
        writeAll(wav, toneWav(seconds));
        AudioEncoder::encode({wav}, mp3, TTSAudioFormat::mp3);
        const QByteArray bytes = readAll(mp3);
        QFile::remove(wav);
        QFile::remove(mp3);
        return bytes;
    }

    // Runs one export job to its end; the path written, or nothing on failure.
    std::optional<QString> runExport(TTSEngineRegistry& registry, const QString& text, const TTSVoice& voice,
                                     TTSAudioFormat format, const QString& destination,
                                     std::exception_ptr* error = nullptr)
    {
        TTSExportJob job(registry);
        std::optional<QString> written;
        bool done = false;
        // Both lambdas capture locals by reference, which is sound only because waitUntil below
        // blocks until one of the signals has fired.
        QObject::connect(&job, &TTSExportJob::finished, [&](const QString& path) {
            written = path;
            done = true;
        });
        QObject::connect(&job, &TTSExportJob::failed, [&](std::exception_ptr e) {
            if (error)
                *error = e;
            done = true;
        });
        job.start(text, voice, 1.0, format, destination);
        // On a 60 s timeout this records a failure and written stays empty, so the caller's
        // ASSERT_TRUE(written) stops the test.
        EXPECT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(60)));
        return written;
    }

    // Lists every export piece still on disk: wendle-* files in the shared temp folder, hidden
    // .wendle-export-* files in the destination folder, and wendle-* files in the private runtime
    // folder; an empty list means the export cleaned up.
    QStringList leftovers() const
    {
        QStringList files = QDir(tmp).entryList({QStringLiteral("wendle-*")}, QDir::Files);
        files += QDir(out).entryList({QStringLiteral(".wendle-export-*")}, QDir::Files | QDir::Hidden);
        for (const QFileInfo& file : privateSpeechFiles(QStringLiteral("wendle-")))
            files += file.filePath();
        return files;
    }

    QString tmp;
    QString out;
};

}  // namespace

TEST_F(ExportTest, systemSpeechExportsToEveryFormatAtItsLength)
{
    const QString text = QStringLiteral("System speech exported to a file, then decoded back.");
    const QString reference = out + QStringLiteral("/reference.wav");
    SystemSpeechRenderer::writeWav(text, QStringLiteral("gmw/en-US"), 1.0, reference);
    // Subtracts the 44-byte WAV header and divides by 2 bytes per mono 16-bit sample times the
    // sample rate; with a rate of R, 4R data bytes give 2.0 s.
    const double seconds = double(QFileInfo(reference).size() - 44) / (2 * EspeakEngine::sampleRate);
    // Speech longer than 1.5 s keeps the 0.1 s tolerance used below a small fraction of the
    // length.
    ASSERT_GT(seconds, 1.5);
    // No provider is set: the system voice renders through the registry as built.
    TTSEngineRegistry registry;
    struct Case {
        TTSAudioFormat format;
        const char* destination;
        const char* written;
    };
    // Case order matters: the M4A case writes speech.m4a first, so the MP3 case, which falls back
    // to M4A, must pick speech 2.m4a and leave speech.m4a in place, as checked below.
    for (const Case& c : {Case{TTSAudioFormat::wav, "speech.wav", "speech.wav"},
                          Case{TTSAudioFormat::m4a, "speech.m4a", "speech.m4a"},
                          // The system voice gives no MP3: an M4A is written at a free name.
                          Case{TTSAudioFormat::mp3, "speech.mp3", "speech 2.m4a"}}) {
        const auto written = runExport(registry, text, EspeakEngine::fallbackVoice(), c.format,
                                       out + u'/' + QString::fromUtf8(c.destination));
        ASSERT_TRUE(written) << c.destination;
        EXPECT_EQ(QFileInfo(*written).fileName(), QString::fromUtf8(c.written));
        // Every format must decode to the reference length within 0.1 s, so no container drops or
        // pads audio.
        EXPECT_NEAR(AudioEncoder::decodedSeconds(*written), seconds, 0.1) << c.destination;
    }
    const QByteArray wav = readAll(out + QStringLiteral("/speech.wav"));
    // 44,100 Hz, mono, 16-bit PCM.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 44100u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/speech.m4a"))) << "the existing M4A was replaced";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}

TEST_F(ExportTest, threeCloudChunksAreStitchedIntoEveryFormat)
{
    struct Source {
        const char* name;
        QByteArray audio;
        TTSAudioFormat container;
    };
    // Both sources give 0.5 s per chunk, so three chunks stitch to 1.5 s whatever the container.
    const Source sources[] = {{"mp3 chunks", mp3Tone(0.5), TTSAudioFormat::mp3},
                              {"wav chunks", toneWav(0.5), TTSAudioFormat::wav}};
    for (const Source& source : sources) {
        // A fresh registry and provider for each source keeps the two chunk containers apart.
        TTSEngineRegistry registry;
        auto provider = std::make_shared<ScriptedProvider>(TTSProviderID::groq, source.audio, source.container);
        registry.setProvider(TTSProviderID::groq, provider);
        for (const TTSAudioFormat format : {TTSAudioFormat::wav, TTSAudioFormat::m4a, TTSAudioFormat::mp3}) {
            // E.g. source "mp3 chunks" and format m4a give out/mp3-chunks.m4a.
            const QString destination = out + u'/' + QString::fromUtf8(source.name).replace(u' ', u'-') + u'.'
                + TTSAudioFormats::rawValue(format);
            // Requests are counted per export, because the provider is shared across the three
            // formats.
            const int before = provider->requests;
            const auto written = runExport(registry, threeChunkText(), groqVoice, format, destination);
            ASSERT_TRUE(written) << source.name;
            EXPECT_EQ(provider->requests - before, 3);
            EXPECT_LE(provider->lastRequest.text.size(), 1200);
            // An MP3 file is kept only from MP3 chunks; WAV chunks asked for as MP3 (format mp3,
            // container wav, so false) come out with an m4a suffix.
            const bool keepsMP3 = format != TTSAudioFormat::mp3 || source.container == TTSAudioFormat::mp3;
            EXPECT_EQ(QFileInfo(*written).suffix(), keepsMP3 ? TTSAudioFormats::rawValue(format) : QStringLiteral("m4a"));
            EXPECT_NEAR(AudioEncoder::decodedSeconds(*written), 1.5, 0.1) << source.name << " " << written->toStdString();
        }
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}

// The pieces of an export are the spoken text as audio: they are written to
// the app's private runtime folder for the user alone, never to the shared
// temp folder, and are gone once the export is written.
TEST_F(ExportTest, cloudChunksAreWrittenForTheUserAloneOutsideTheSharedTempFolder)
{
    TTSEngineRegistry registry;
    auto provider = std::make_shared<ScriptedProvider>(TTSProviderID::groq, toneWav(0.5), TTSAudioFormat::wav);
    // The second answer stays open after its audio, freezing the job mid-export so its chunk files
    // can be inspected.
    provider->holdRequest = 2;
    registry.setProvider(TTSProviderID::groq, provider);
    TTSExportJob job(registry);
    std::optional<QString> written;
    QObject::connect(&job, &TTSExportJob::finished, [&](const QString& path) { written = path; });
    job.start(threeChunkText(), groqVoice, 1.0, TTSAudioFormat::wav, out + QStringLiteral("/private.wav"));
    // Once the second request is held, two chunk files are expected in the private runtime folder.
    ASSERT_TRUE(waitUntil([&] { return provider->held != nullptr; }));
    const QFileInfoList chunks = privateSpeechFiles(QStringLiteral("wendle-export-"));
    EXPECT_EQ(chunks.size(), 2) << "shared temp folder holds: "
                                << QDir(tmp).entryList(QDir::Files).join(u',').toStdString();
    for (const QFileInfo& chunk : chunks)
        EXPECT_TRUE(ownerOnly(chunk)) << chunk.fileName().toStdString() << " " << std::oct << int(chunk.permissions());
    EXPECT_TRUE(QDir(tmp).entryList({QStringLiteral("wendle-*")}, QDir::Files).isEmpty());

    // Ending the held answer lets the job fetch the third chunk and finish.
    provider->release();
    ASSERT_TRUE(waitUntil([&] { return written.has_value(); }, std::chrono::seconds(60)));
    EXPECT_NEAR(AudioEncoder::decodedSeconds(*written), 1.5, 0.1);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}

// One short sentence makes one request; an MP3 chunk exported as MP3 must be copied, not
// re-encoded, so the bytes match exactly.
TEST_F(ExportTest, oneMP3ChunkIsCopiedByteForByte)
{
    TTSEngineRegistry registry;
    const QByteArray mp3 = mp3Tone(0.4);
    registry.setProvider(TTSProviderID::groq,
                         std::make_shared<ScriptedProvider>(TTSProviderID::groq, mp3, TTSAudioFormat::mp3));
    const auto written = runExport(registry, QStringLiteral("Short."), groqVoice, TTSAudioFormat::mp3,
                                   out + QStringLiteral("/short.mp3"));
    ASSERT_TRUE(written);
    EXPECT_EQ(readAll(*written), mp3);
}

TEST_F(ExportTest, aFailingSecondChunkKeepsTheOldDestinationAndLeavesNoTemporaryFiles)
{
    TTSEngineRegistry registry;
    auto provider = std::make_shared<ScriptedProvider>(TTSProviderID::groq, toneWav(0.5), TTSAudioFormat::wav);
    // The second request pushes its first piece and then fails with a 503 server error.
    provider->failOnRequest = 2;
    provider->failure = std::make_exception_ptr(TTSProviderError::serverError(TTSProviderID::groq, 503));
    registry.setProvider(TTSProviderID::groq, provider);
    const QString destination = out + QStringLiteral("/keep.wav");
    // Stands in for an earlier export at the destination, which a failed export must not replace.
    writeAll(destination, "the user's earlier export");
    std::exception_ptr error;
    EXPECT_FALSE(runExport(registry, threeChunkText(), groqVoice, TTSAudioFormat::wav, destination, &error));
    ASSERT_TRUE(error);
    // Rethrowing is the only way to inspect the type held by an exception_ptr; any other type
    // counts as a failure.
    try {
        std::rethrow_exception(error);
    } catch (const TTSProviderError& providerError) {
        EXPECT_EQ(providerError.telemetryCode(), QStringLiteral("server_error_503"));
    } catch (...) {
        ADD_FAILURE() << "another error than the provider's";
    }
    // Two requests show the job stopped at the failure and never asked for the third chunk.
    EXPECT_EQ(provider->requests, 2);
    EXPECT_EQ(readAll(destination), QByteArray("the user's earlier export"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}

// Renders system speech straight to bytes without writing a file.
TEST_F(ExportTest, renderingGivesWavOrM4ABytesAndRefusesSilence)
{
    struct Case {
        TTSAudioFormat format;
        const char* contentType;
        const char* magic;
        int offset;
    };
    // An MP3 request still yields WAV bytes ("WAVE" at offset 8); M4A yields an MP4 with "ftyp" at
    // offset 4; the unknown voice id still produces audio.
    for (const Case& c : {Case{TTSAudioFormat::mp3, "audio/wav", "WAVE", 8}, Case{TTSAudioFormat::wav, "audio/wav", "WAVE", 8},
                          Case{TTSAudioFormat::m4a, "audio/mp4", "ftyp", 4}}) {
        const auto rendered = SystemSpeechRenderer::render(QStringLiteral("Rendered."), QStringLiteral("no/such-voice"),
                                                           1.0, c.format);
        EXPECT_EQ(rendered.contentType, QString::fromUtf8(c.contentType));
        EXPECT_EQ(rendered.data.mid(c.offset, 4), QByteArray(c.magic));
    }
    // Whitespace-only text produces no audio and must throw rather than return empty data.
    EXPECT_THROW(SystemSpeechRenderer::render(QStringLiteral("   "), QString(), 1.0, TTSAudioFormat::wav),
                 NoAudioProducedError);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}
