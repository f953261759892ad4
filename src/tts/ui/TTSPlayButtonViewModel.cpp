/*
 * Holds one button's source and hands symbol and press to a read-aloud playback built over the
 * controller. Each setter emits changed so the symbol is recomputed, and playback state changes do
 * the same.
 */
#include "tts/ui/TTSPlayButtonViewModel.h"

TTSPlayButtonViewModel::TTSPlayButtonViewModel(TTSPlaybackController& controller, QObject* parent)
    : QObject(parent), m_playback(controller)
{
    connect(&m_playback, &ReadAloudPlayback::stateChanged, this, &TTSPlayButtonViewModel::changed);
}

void TTSPlayButtonViewModel::setSource(const TTSSource& source)
{
    m_source = source;
    emit changed();
}

void TTSPlayButtonViewModel::setSourceKind(const QString& kind)
{
    // An unrecognized kind string is ignored: the previous kind stays and no change is signalled.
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

QString TTSPlayButtonViewModel::symbol() const
{
    return m_playback.isPlayingSource(m_source) ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
}

void TTSPlayButtonViewModel::press(const std::function<QString()>& provideText)
{
    m_playback.press(m_source, provideText);
}

void TTSPlayButtonViewModel::pressWith(QJSValue provideText)
{
    // The lambda holds the parameter by reference, so it is valid only during this call. A
    // non-callable value supplies empty text.
    press([&provideText] { return provideText.isCallable() ? provideText.call().toString() : QString(); });
}
