/*
 * Forwards the dock's reads and commands to the settings target's playback controller and turns
 * its state into display values: the card to show, times, speed labels and error texts. Every
 * controller state change re-emits changed, so QML re-reads all properties together. A chosen
 * speed is committed through the preferences rather than set on the controller. An error's fix
 * action goes to the settings link or the URL opener, and then the error is cleared.
 */
#include "tts/ui/TTSDockViewModel.h"

#include "views/ErrorButtons.h"

#include "tts/playback/TTSPlaybackController.h"

#include <cmath>
#include <cstdio>

namespace {

// The speeds offered in the dock menu, in menu order.
const double speedChoices[] = {0.75, 1.0, 1.25, 1.5, 2.0};

}  // namespace

TTSDockViewModel::TTSDockViewModel(TTSSettingsTarget target, SpeechSettingsLink settings, UrlOpener openUrl,
                                   QObject* parent)
    : QObject(parent), m_target(target), m_settings(settings), m_openUrl(std::move(openUrl))
{
    connect(m_target.controller, &TTSPlaybackController::stateChanged, this, &TTSDockViewModel::changed);
}

QString TTSDockViewModel::card() const
{
    // A current source wins, so the error card is not shown while something plays, even if an
    // error is still stored.
    if (m_target.controller->currentSource())
        return QStringLiteral("playing");
    if (m_target.controller->lastError())
        return QStringLiteral("error");
    return {};
}

QString TTSDockViewModel::title() const
{
    const auto& source = m_target.controller->currentSource();
    return source ? source->title : QString();
}

bool TTSDockViewModel::isPlaying() const
{
    return m_target.controller->isPlaying();
}

bool TTSDockViewModel::hasDuration() const
{
    return duration() > 0;
}

double TTSDockViewModel::duration() const
{
    return m_target.controller->durationSeconds().value_or(0);
}

double TTSDockViewModel::position() const
{
    return m_target.controller->positionSeconds();
}

double TTSDockViewModel::speed() const
{
    return m_target.controller->speed();
}

QVariantList TTSDockViewModel::speedOptions() const
{
    QVariantList options;
    // Each option carries value, label and checked. The check compares within 0.001, so a speed
    // stored as 1.2500001 still marks 1.25.
    for (const double choice : speedChoices)
        options.append(QVariantMap{{QStringLiteral("value"), choice},
                                   {QStringLiteral("label"), speedLabel(choice)},
                                   {QStringLiteral("checked"), std::abs(speed() - choice) < 0.001}});
    return options;
}

QString TTSDockViewModel::errorTitle() const
{
    const auto& error = m_target.controller->lastError();
    return error ? error->title : QString();
}

QString TTSDockViewModel::errorMessage() const
{
    const auto& error = m_target.controller->lastError();
    return error ? error->message : QString();
}

QString TTSDockViewModel::actionTitle() const
{
    const auto& error = m_target.controller->lastError();
    if (!error || !error->action)
        return {};
    return ErrorButtons::label(*error->action);
}

void TTSDockViewModel::togglePlayPause()
{
    m_target.controller->togglePlayPause();
}

void TTSDockViewModel::seek(double seconds)
{
    m_target.controller->seek(seconds);
}

void TTSDockViewModel::chooseSpeed(double speed)
{
    TTSPreferences::commitSpeed(m_target, speed);
}

void TTSDockViewModel::close()
{
    m_target.controller->stop();
}

void TTSDockViewModel::dismissError()
{
    m_target.controller->clearLastError();
}

void TTSDockViewModel::runAction()
{
    const auto error = m_target.controller->lastError();
    if (error && error->action) {
        switch (error->action->kind()) {
        case FixAction::Kind::openAISettings:
        case FixAction::Kind::openSpeechSettings: m_settings.open(); break;
        case FixAction::Kind::openURL: {
            // StrictMode rejects malformed text, and with the scheme check below, a relative or
            // garbled link is never handed to the opener.
            const QUrl url(error->action->url(), QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty() && m_openUrl)
                m_openUrl(url);
            break;
        }
        // These kinds have no handler in the dock; the error is still dismissed below.
        case FixAction::Kind::retry:
        case FixAction::Kind::chooseModel:
        case FixAction::Kind::openSoundSettings: break;
        }
    }
    // Runs for every kind, for an invalid URL and when no action exists, so pressing the button
    // always clears the error card.
    dismissError();
}

QString TTSDockViewModel::timeString(double seconds)
{
    // NaN, infinities and negatives all show as 0:00.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // The cap at 1e12 keeps the conversion to qint64 in range. Example: 125.9 truncates to 125,
    // which gives 2:05.
    const qint64 whole = qint64(std::min(seconds, 1e12));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString TTSDockViewModel::speedLabel(double speed)
{
    // The C library rounds a tie to even, so 1.25 reads 1.2 (Qt's own printf would give 1.3).
    char text[32];
    // %.2g drops trailing zeros: 1.0 gives "1x", 0.75 gives "0.75x" and 2.0 gives "2x".
    std::snprintf(text, sizeof text, "%.2gx", speed);
    return QString::fromLatin1(text);
}
