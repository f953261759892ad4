// Dictated text never reaches the analytics endpoint: a whole dictation runs
// through the central state's dictation host, whose events go to the one
// analytics gate and on to a fake ingest on 127.0.0.1.

#include "../dictation/controller/ScriptedDictation.h"
#include "IngestFixture.h"

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "dictation/AppStateDictationHost.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationController.h"

#include <QDir>

namespace {

using wendle::test::waitUntil;

class DictationPrivacyTest : public IngestFixture {};

TEST_F(DictationPrivacyTest, ADictatedMarkerPhraseIsInNoRequest)
{
    install(config(1, std::chrono::milliseconds(5)));
    const QDir scratch(wendle::test::scratchDir());
    DefaultsStore store(scratch.filePath("defaults.sqlite"));
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    state.setModelSetupState(ModelSetupState::ready());
    AppStateDictationHost host(state, &TelemetryService::capture);

    ScriptedModels models;
    ScriptedPasses passes;
    ScriptedOverlay overlay;
    ScriptedScreenshots screenshots;
    ScriptedDelivery delivery;
    DictationAudioStore clips(scratch.filePath("clips"));
    auto ownedRecorder = std::make_unique<ScriptedRecorder>();
    ScriptedRecorder* recorder = ownedRecorder.get();
    auto ownedHotkeys = std::make_unique<ScriptedHotkeys>();
    ScriptedHotkeys* hotkeys = ownedHotkeys.get();
    qint64 nowMs = 100000;
    DictationController::Options controllerOptions;
    controllerOptions.timings.preparingOverlayDelay = std::chrono::hours(1);
    controllerOptions.timings.recognitionTimeout = std::chrono::hours(1);
    controllerOptions.timings.injectionDelay = std::chrono::milliseconds(0);
    controllerOptions.clock = [&] { return nowMs; };
    DictationController controller({host, models, passes, overlay, screenshots, delivery, clips,
                                    [](const std::exception& error) -> std::optional<QString> {
                                        return QString::fromUtf8(error.what());
                                    }},
                                   std::move(ownedRecorder), std::move(ownedHotkeys), controllerOptions);

    const QString marker = QStringLiteral("purple elephant marker phrase");
    recorder->samples = std::vector<float>(40000, 0.1f);
    const auto dictate = [&] {
        hotkeys->mode = HotkeyRecordingMode::pushToTalk;
        controller.startRecording();
        nowMs += 2500;
        hotkeys->mode = HotkeyRecordingMode::idle;
        controller.stopRecording();
        return waitUntil([&] { return !controller.isTranscriptionRunning(); });
    };

    models.answerText = marker + QStringLiteral(".");
    ASSERT_TRUE(dictate());
    ASSERT_EQ(state.transcriptionHistory().size(), 1);
    EXPECT_TRUE(state.transcriptionHistory().first().text.contains(marker)) << "the dictation really ran";
    ASSERT_TRUE(waitForEvent("transcription_completed"));

    // A cloud failure whose text quotes the dictation.
    models.answer = ScriptedModels::Answer::cloudError;
    models.answerText = QStringLiteral("provider rejected: ") + marker;
    ASSERT_TRUE(dictate());
    TelemetryService::reviewDismissed();  // a marker event after everything the dictation sent
    ASSERT_TRUE(waitForEvent("app_review_dismissed"));

    EXPECT_GE(server.requests().size(), 2);
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.body.contains("elephant")) << request.body.toStdString();
}

}  // namespace
