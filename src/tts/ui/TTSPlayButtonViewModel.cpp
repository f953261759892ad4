#include "tts/ui/TTSPlayButtonViewModel.h"

#include "tts/playback/TTSPlaybackController.h"

TTSPlayButtonViewModel::TTSPlayButtonViewModel(TTSPlaybackController& controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
    connect(&m_controller, &TTSPlaybackController::stateChanged, this, &TTSPlayButtonViewModel::changed);
}

void TTSPlayButtonViewModel::setSource(const TTSSource& source)
{
    m_source = source;
    emit changed();
}

void TTSPlayButtonViewModel::setSourceKind(const QString& kind)
{
    if (const auto parsed = TTSSource::kindFromRawValue(kind)) {
        m_source.kind = *parsed;
        emit changed();
    }
}

void TTSPlayButtonViewModel::setSourceId(const QString& id)
{
    m_source.id = id;
    emit changed();
}

void TTSPlayButtonViewModel::setSourceTitle(const QString& title)
{
    m_source.title = title;
    emit changed();
}

bool TTSPlayButtonViewModel::isThisSource() const
{
    return m_controller.currentSource() && *m_controller.currentSource() == m_source;
}

QString TTSPlayButtonViewModel::symbol() const
{
    return isThisSource() && m_controller.isPlaying() ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
}

void TTSPlayButtonViewModel::press(const std::function<QString()>& provideText)
{
    if (isThisSource() && m_controller.isPlaying())
        m_controller.stop();
    else if (isThisSource())
        m_controller.togglePlayPause();
    else
        m_controller.play(provideText(), m_source);
}

void TTSPlayButtonViewModel::pressWith(QJSValue provideText)
{
    press([&provideText] { return provideText.isCallable() ? provideText.call().toString() : QString(); });
}
