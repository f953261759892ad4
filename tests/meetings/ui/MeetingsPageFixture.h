#pragma once

// The Meetings page over a real AppState and the real pipeline (see
// MeetingPipelineFixture), with a scripted recorder that writes a WAV, a
// scripted shortcut manager and a scripted playback.

#include "../MeetingPipelineFixture.h"

#include "dictation/HotkeyManaging.h"
#include "meetings/recording/RecordingRoom.h"
#include "meetings/ui/MeetingDetail.h"
#include "meetings/ui/MeetingFileActions.h"
#include "meetings/ui/MeetingRecording.h"
#include "meetings/ui/MeetingSession.h"
#include "meetings/ui/MeetingsPage.h"
#include "meetings/ui/MeetingsViews.h"
#include "tts/ScriptedReadAloudPlayback.h"

#include <QClipboard>
#include <QGuiApplication>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace wendle::test {

// Records `seconds` of tone into the file at start. A held start waits until
// released or stopped, like the real recorder setting up its streams.
class ScriptedRecorder final : public MeetingRecording {
public:
    double seconds = 100;
    std::optional<QString> failStart;
    // Asks the folder's volume for room first, as the recorder does.
    std::atomic<bool> checksRoom{false};
    std::atomic<bool> holdStart{false};
    // A recorder whose stop neither cancels nor waits for a start in progress.
    std::atomic<bool> stopWaitsForStart{true};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

    void setCallbacks(MeetingRecorder::Callbacks next) override
    {
        std::lock_guard lock(m_callbackGuard);
        m_callbacks = std::move(next);
    }
    MeetingRecorder::Callbacks callbacks()
    {
        std::lock_guard lock(m_callbackGuard);
        return m_callbacks;
    }

    void startRecording(const QString& path) override
    {
        std::unique_lock lifecycle(m_lifecycle);
        {
            std::lock_guard wait(m_waitGuard);
            m_cancelled = false;
        }
        ++starts;
        {
            std::unique_lock wait(m_waitGuard);
            m_wake.wait(wait, [this] { return !holdStart || m_cancelled; });
        }
        if (m_cancelled)
            throw std::runtime_error("The recording was stopped while it started");
        if (checksRoom)
            RecordingRoom::require(QFileInfo(path).absolutePath());
        if (failStart)
            throw std::runtime_error(failStart->toStdString());
        RiffFloatWriter writer;
        writer.open(path, 16000);
        std::vector<float> samples(std::size_t(seconds * 16000));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.2f * float(std::sin(double(i) * 0.05));
        writer.append(samples);
        std::lock_guard state(m_stateGuard);
        m_startTime = QDateTime::currentDateTime();
    }

    double stopRecording() override
    {
        ++stops;
        std::unique_lock<std::mutex> lifecycle;
        if (stopWaitsForStart) {
            {
                std::lock_guard wait(m_waitGuard);
                m_cancelled = true;
            }
            m_wake.notify_all();
            lifecycle = std::unique_lock(m_lifecycle);
        }
        std::lock_guard state(m_stateGuard);
        if (!m_startTime)
            return 0;
        m_startTime.reset();
        return seconds;
    }

    std::optional<QDateTime> activeRecordingStartTime() const override
    {
        std::lock_guard state(m_stateGuard);
        return m_startTime;
    }

    void releaseStart()
    {
        holdStart = false;
        m_wake.notify_all();
    }
    bool isRecording() const { return activeRecordingStartTime().has_value(); }

private:
    std::mutex m_lifecycle;
    std::mutex m_waitGuard;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    mutable std::mutex m_stateGuard;
    std::optional<QDateTime> m_startTime;
    std::mutex m_callbackGuard;
    MeetingRecorder::Callbacks m_callbacks;
};

// Global shortcuts need a desktop; this keeps only the pause.
class ScriptedHotkeys final : public HotkeyManaging {
public:
    bool paused = false;
    int pauses = 0;
    int resumes = 0;
    HotkeyRecordingMode recordingMode() const override { return HotkeyRecordingMode::idle; }
    void setup(const HotkeyConfig&) override {}
    void applyConfig(const HotkeyConfig&) override {}
    void resetRecordingState() override {}
    void pause() override
    {
        paused = true;
        ++pauses;
    }
    void resume() override
    {
        paused = false;
        ++resumes;
    }
    void setCaptureSuspended(bool) override {}
    void reinstallMonitors() override {}
};

class MeetingsPageFixture : public MeetingPipelineFixture {
protected:
    void SetUp() override
    {
        MeetingPipelineFixture::SetUp();
        state->setLoadedModelId(QStringLiteral("whisper-tiny"));
        MeetingsServices services;
        services.recorder = recording ? recording : &recorder;
        services.pipeline = [this] { return service.get(); };
        services.hotkeys = [this] { return &hotkeys; };
        services.analytics = [this](const QString& event, const QVariantMap& properties) {
            events.append({event, properties});
        };
        services.queueDriveSync = [this](const QString& reason) { syncReasons.append(reason); };
        services.readKey = [this](LLMProvider provider) -> ProviderCredentialStore::KeyRead {
            if (!keys.contains(provider))
                return {true, std::nullopt};
            return {true, keys.value(provider)};
        };
        services.llm.endpoints = LLMEndpoints::allAt(server.baseUrl());
        services.llm.requestTimeout = std::chrono::seconds(5);
        services.audioDevices = audioDevices ? audioDevices : [this] { return MeetingAudioDevices{hasSource, hasMonitor}; };
        services.windowTitlesReadable = [this] { return titlesReadable; };
        services.startDetection = [this] { ++detectionStarts; };
        services.stopDetection = [this] { ++detectionStops; };
        services.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
        services.playback = &playback;
        services.timing.windowTitlePoll = std::chrono::milliseconds(50);
        services.timing.thanksShown = std::chrono::milliseconds(300);
        services.timing.summarySaveDelay = summarySaveDelay;
        services.timing.copiedShown = std::chrono::milliseconds(300);
        views = std::make_unique<MeetingsViews>(*state, std::move(services));
        page = makePage();
    }

    void TearDown() override
    {
        recorder.releaseStart();
        page.reset();
        views.reset();
        MeetingPipelineFixture::TearDown();
    }

    std::unique_ptr<MeetingsPage> makePage()
    {
        return std::make_unique<MeetingsPage>(*state, views->services(), views->session(), views->files());
    }

    // Consent given and the preflight run; true once a meeting records.
    bool startMeeting()
    {
        page->pressStartStop();
        page->setConsentAcknowledged(true);
        page->confirmConsent();
        return waitUntil([this] { return recorder.isRecording(); });
    }

    QList<MeetingEntry> meetings() const { return state->meetings(); }
    // A meeting changed in place through the state, as the pipeline does.
    void changeMeeting(const QUuid& id, const std::function<void(MeetingEntry&)>& edit)
    {
        state->modifyMeetings([&](QList<MeetingEntry>& list) {
            for (MeetingEntry& m : list) {
                if (m.id == id)
                    edit(m);
            }
        });
    }
    QString outputFolder() const { return state->summaryDirectory(); }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    ScriptedRecorder recorder;
    // Set before SetUp: another recorder than `recorder`, other devices
    // than `hasSource` and `hasMonitor` say.
    MeetingRecording* recording = nullptr;
    std::function<MeetingAudioDevices()> audioDevices;
    ScriptedHotkeys hotkeys;
    ScriptedReadAloudPlayback playback;
    std::chrono::milliseconds summarySaveDelay{500};
    bool hasSource = true;
    bool hasMonitor = true;
    bool titlesReadable = true;
    int detectionStarts = 0;
    int detectionStops = 0;
    std::unique_ptr<MeetingsViews> views;
    std::unique_ptr<MeetingsPage> page;
};

}  // namespace wendle::test
