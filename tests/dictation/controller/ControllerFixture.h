/*
 * A test fixture that builds the dictation controller from scripted services, a clock the test
 * moves by hand and a real clip store in the scratch folder. A test calls make(), optionally with
 * its own options, and then drives the controller with record() or dictate() while reading the
 * scripted parts. The fixture keeps pointers to the recorder and hotkeys that the controller owns,
 * and answers each accessibility check on the next event-loop turn.
 */
#pragma once

#include "ScriptedDictation.h"

#include "base/WendleLog.h"
#include "dictation/DictationAudioStore.h"
#include "dictation/DictationController.h"
#include "dictation/QtPrinters.h"
#include "support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

// A controller wired to scripted parts, a test clock and a real clip folder.
class ControllerFixture : public ::testing::Test {
public:
    // The clip store lives in the scratch folder, under "clips".
    void SetUp() override
    {
        clips = std::make_unique<DictationAudioStore>(wendle::test::scratchDir() + QStringLiteral("/clips"));
    }

    // Must run before record() or dictate(). The recorder and hotkeys pointers stay valid only
    // while the controller that owns them exists.
    void make(DictationController::Options options = quickOptions())
    {
        auto ownedRecorder = std::make_unique<ScriptedRecorder>();
        recorder = ownedRecorder.get();
        auto ownedHotkeys = std::make_unique<ScriptedHotkeys>();
        hotkeys = ownedHotkeys.get();
        // The controller reads the time from nowMs, so record() can advance time without waiting.
        options.clock = [this] { return nowMs; };
        DictationServices services{host, models, passes, overlay, screenshots, delivery, *clips,
                                   [](const std::exception& error) -> std::optional<QString> {
                                       // Only scripted cloud errors get their text shown to the
                                       // user; every other exception gets none.
                                       if (dynamic_cast<const ScriptedCloudError*>(&error))
                                           return QString::fromUtf8(error.what());
                                       return std::nullopt;
                                   },
                                   [this](QObject* context, std::function<void(const AccessibilityReading&)> done) {
                                       lookAtAccessibility(context, std::move(done));
                                   }};
        controller = std::make_unique<DictationController>(services, std::move(ownedRecorder),
                                                           std::move(ownedHotkeys), options);
        // The first look at the desktop is in before the test goes on.
        if (!options.skipPermissions) {
            // Unless permissions are skipped, waits until the first accessibility reading has
            // arrived.
            ASSERT_TRUE(wendle::test::waitUntil([&] { return controller->accessibility().has_value(); }));
        }
    }

    // The desktop as the controller looks at it: each look answers a turn
    // later, as a look on a worker thread does.
    void lookAtAccessibility(QObject* context, std::function<void(const AccessibilityReading&)> done)
    {
        ++accessibilityLooks;
        // Whether the desktop is trusted, and the detail text with it, both follow
        // accessibilityTrusted.
        const AccessibilityReading reading{
            accessibilityTrusted, accessibilityTrusted ? QStringLiteral("AT-SPI bus reachable, XTest available")
                                                       : QStringLiteral("no AT-SPI bus, XTest available")};
        // Answered on a later event-loop turn; Qt drops the answer if the context is destroyed
        // first.
        QTimer::singleShot(0, context, [done = std::move(done), reading] { done(reading); });
    }

    static DictationController::Options quickOptions()
    {
        DictationController::Options options;
        // Hour-long delays keep the preparing overlay and the recognition timeout from firing
        // during a test, and text is injected at once.
        options.timings.preparingOverlayDelay = std::chrono::hours(1);
        options.timings.recognitionTimeout = std::chrono::hours(1);
        options.timings.injectionDelay = std::chrono::milliseconds(0);
        return options;
    }

    // Holds the shortcut for `heldMs` on the test clock and lets go.
    void record(qint64 heldMs)
    {
        // The hotkey mode is switched around start and stop, to match what the shortcut would
        // report while it is held.
        hotkeys->mode = HotkeyRecordingMode::pushToTalk;
        controller->startRecording();
        ASSERT_EQ(host.state, DictationState::Recording);
        nowMs += heldMs;
        hotkeys->mode = HotkeyRecordingMode::idle;
        controller->stopRecording();
    }

    // A whole dictation, waiting for its transcription to end.
    void dictate(qint64 heldMs = 2000)
    {
        record(heldMs);
        // Waits until the transcription has finished.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !controller->isTranscriptionRunning(); }));
    }

    // The last 200000 log characters, or an empty string when no log is available.
    static QString log() { return WendleLog::tail(200000).value_or(QString()); }

    ScriptedHost host;
    ScriptedModels models;
    ScriptedPasses passes;
    ScriptedOverlay overlay;
    ScriptedScreenshots screenshots;
    ScriptedDelivery delivery;
    std::unique_ptr<DictationAudioStore> clips;
    ScriptedRecorder* recorder = nullptr;
    ScriptedHotkeys* hotkeys = nullptr;
    std::unique_ptr<DictationController> controller;
    qint64 nowMs = 100000;
    bool accessibilityTrusted = true;
    int accessibilityLooks = 0;
};
