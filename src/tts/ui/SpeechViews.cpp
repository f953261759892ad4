/*
 * Builds the speech view models over the live settings target and publishes them to QML as context
 * properties. The dock, the voice picker and the studio share one settings link. The studio uses
 * the picker, and the read-aloud factory works over the target's playback controller. Every object
 * is parented to the context, which owns it.
 */
#include "tts/ui/SpeechViews.h"

#include "app/AppState.h"
#include "tts/TTSTelemetry.h"
#include "tts/playback/TTSVoiceCatalog.h"
#include "tts/ui/AudioStudioViewModel.h"
#include "tts/ui/TTSDockViewModel.h"
#include "tts/ui/TTSPlayButtons.h"
#include "tts/ui/TTSVoicePickerViewModel.h"

#include <QDesktopServices>
#include <QPointer>
#include <QQmlContext>

void registerSpeechViews(QQmlContext* context, AppState* appState)
{
    const TTSSettingsTarget target = TTSSettingsTarget::live();
    const SpeechSettingsLink settings(appState);
    auto* dock = new TTSDockViewModel(target, settings, [](const QUrl& url) { QDesktopServices::openUrl(url); },
                                      context);
    auto* picker = new TTSVoicePickerViewModel(TTSVoiceCatalog::shared(), &TTSTelemetry::shared(), settings, true,
                                               context);
    auto* studio = new AudioStudioViewModel(target, picker, context);
    // The folder is read on each call through a guarded pointer, so once the app state is
    // destroyed the call returns an empty string.
    studio->setOutputFolder([state = QPointer<AppState>(appState)] { return state ? state->summaryDirectory() : QString(); });
    context->setContextProperty(QStringLiteral("TTSDock"), dock);
    context->setContextProperty(QStringLiteral("AudioStudio"), studio);
    context->setContextProperty(QStringLiteral("ReadAloud"), new TTSPlayButtons(*target.controller, context));
}
