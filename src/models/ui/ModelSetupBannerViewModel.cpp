/*
 * Turns a mirrored ModelSetupState into the title, detail, progress and visibility that the
 * home-page banner binds to, and hands two requests back to the app. setState and
 * setPushToTalkSymbols both emit stateChanged, so every text property is re-read together, while
 * tint has its own signal. When the view reports the ready card shown, a one-shot countdown
 * starts. On timeout, if the state is still ready, resetRequested fires so the app can put the
 * state back to idle. Leaving ready or hiding the card stops the countdown.
 */
#include "models/ui/ModelSetupBannerViewModel.h"

#include <cmath>

ModelSetupBannerViewModel::ModelSetupBannerViewModel(std::chrono::milliseconds readyDismissDelay, QObject* parent)
    : QObject(parent)
{
    m_readyDismiss.setSingleShot(true);
    m_readyDismiss.setInterval(readyDismissDelay);
    // The kind is checked again at timeout, so a countdown that outlives the ready state requests
    // no reset.
    connect(&m_readyDismiss, &QTimer::timeout, this, [this] {
        if (m_state.kind() == ModelSetupState::Kind::ready)
            Q_EMIT resetRequested();
    });
}

void ModelSetupBannerViewModel::setState(const ModelSetupState& state)
{
    // An equal state emits nothing and leaves a running countdown alone, so the same ready state
    // arriving twice does not restart or stop it.
    if (state == m_state)
        return;
    // The old kind is read before the overwrite because only the transition out of ready stops the
    // timer; ready to ready keeps counting.
    const bool wasReady = m_state.kind() == ModelSetupState::Kind::ready;
    m_state = state;
    // The ready card leaves the screen with the state.
    if (wasReady && m_state.kind() != ModelSetupState::Kind::ready)
        m_readyDismiss.stop();
    Q_EMIT stateChanged();
}

QString ModelSetupBannerViewModel::stateName() const
{
    switch (m_state.kind()) {
    case ModelSetupState::Kind::idle:
        return QStringLiteral("idle");
    case ModelSetupState::Kind::downloading:
        return QStringLiteral("downloading");
    case ModelSetupState::Kind::loading:
        return QStringLiteral("loading");
    case ModelSetupState::Kind::ready:
        return QStringLiteral("ready");
    case ModelSetupState::Kind::failed:
        return QStringLiteral("failed");
    }
    // Reached only for a kind value outside the listed cases, giving an empty name.
    return {};
}

QString ModelSetupBannerViewModel::title() const
{
    switch (m_state.kind()) {
    case ModelSetupState::Kind::idle:
        // Idle has no title; isVisible is false then, so the banner is not shown.
        return {};
    case ModelSetupState::Kind::downloading:
        return QStringLiteral("Downloading model...");
    case ModelSetupState::Kind::loading:
        return QStringLiteral("Loading model...");
    case ModelSetupState::Kind::ready:
        return QStringLiteral("Ready!");
    case ModelSetupState::Kind::failed:
        return QStringLiteral("Model setup failed");
    }
    return {};
}

QString ModelSetupBannerViewModel::detail() const
{
    switch (m_state.kind()) {
    case ModelSetupState::Kind::downloading:
        // For example, progress 0.425 gives "42% complete".
        return percentText(m_state.progress());
    case ModelSetupState::Kind::ready:
        return QStringLiteral("Hold %1 to start dictating").arg(m_pushToTalkSymbols);
    case ModelSetupState::Kind::failed:
        return m_state.message();
    default:
        return {};
    }
}

QString ModelSetupBannerViewModel::percentText(double progress)
{
    // The fraction is dropped, so 0.999 still reads 99%.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100.0) : 0.0;
    // NaN or infinity shows "0% complete"; values are not clamped, so 1.5 gives "150% complete".
    return QStringLiteral("%1% complete").arg(qint64(percent));
}

void ModelSetupBannerViewModel::setPushToTalkSymbols(const QString& symbols)
{
    if (symbols == m_pushToTalkSymbols)
        return;
    m_pushToTalkSymbols = symbols;
    // The symbols feed the ready detail text, which is why stateChanged is emitted rather than a
    // signal of their own.
    Q_EMIT stateChanged();
}

void ModelSetupBannerViewModel::setTint(const QColor& tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    Q_EMIT tintChanged();
}

void ModelSetupBannerViewModel::readyCardShown()
{
    // A shown report while not ready starts nothing.
    if (m_state.kind() == ModelSetupState::Kind::ready)
        m_readyDismiss.start();  // a fresh countdown each time the card shows
}

void ModelSetupBannerViewModel::readyCardHidden() { m_readyDismiss.stop(); }

void ModelSetupBannerViewModel::retry()
{
    // Reset is emitted before retry, so directly connected receivers handle the return to idle
    // before the new set-up request.
    Q_EMIT resetRequested();
    Q_EMIT retryRequested();
}
