/*
 * Turns AppState's UpdateStatus into what the update toast shows: its kind, title, subtitle,
 * progress, icon and which controls appear. Every property is computed on read from the current
 * status, and changed is re-emitted from AppState's updateStatusChanged so the view re-reads them
 * all. kind() is the single place that maps a status alternative to a name, and the other getters
 * branch on that name. The three commands go through the Actions given at construction.
 */
#include "support/ui/UpdateToastModel.h"

#include "app/AppState.h"

#include <cmath>

UpdateToastModel::UpdateToastModel(AppState* state, Actions actions, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_actions(std::move(actions))
{
    // With no state there is no connection, and every getter reports the default status.
    if (state)
        connect(state, &AppState::updateStatusChanged, this, &UpdateToastModel::changed);
}

// Once AppState is gone, the default-constructed status is reported.
UpdateStatus UpdateToastModel::status() const { return m_state ? m_state->updateStatus() : UpdateStatus{}; }

// Every status except None makes the toast visible, including the ones with no title below.
bool UpdateToastModel::isVisible() const { return !std::holds_alternative<UpdateStatus::None>(status().value); }

QString UpdateToastModel::kind() const
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            // Each status alternative gets its own name. None, and any alternative not listed,
            // falls to "none".
            if constexpr (std::is_same_v<S, UpdateStatus::Available>)
                return QStringLiteral("available");
            else if constexpr (std::is_same_v<S, UpdateStatus::Downloading>)
                return QStringLiteral("downloading");
            else if constexpr (std::is_same_v<S, UpdateStatus::Checking>)
                return QStringLiteral("checking");
            else if constexpr (std::is_same_v<S, UpdateStatus::Installing>)
                return QStringLiteral("installing");
            else if constexpr (std::is_same_v<S, UpdateStatus::UpToDate>)
                return QStringLiteral("upToDate");
            else if constexpr (std::is_same_v<S, UpdateStatus::Error>)
                return QStringLiteral("error");
            else
                return QStringLiteral("none");
        },
        status().value);
}

QString UpdateToastModel::title() const
{
    const QString k = kind();
    if (k == QLatin1String("available"))
        return QStringLiteral("Update Available");
    if (k == QLatin1String("downloading"))
        return QStringLiteral("Downloading Update");
    if (k == QLatin1String("checking"))
        return QStringLiteral("Checking for Updates");
    if (k == QLatin1String("installing"))
        return QStringLiteral("Installing Update");
    if (k == QLatin1String("upToDate"))
        return QStringLiteral("Up to Date");
    if (k == QLatin1String("error"))
        return QStringLiteral("Update Failed");
    // "none" and any unknown kind have no title.
    return {};
}

QString UpdateToastModel::subtitle() const
{
    const UpdateStatus current = status();
    // Available and Error take their text from the status itself. Downloading has no subtitle.
    if (const auto* available = std::get_if<UpdateStatus::Available>(&current.value))
        return QStringLiteral("Wendle ") + available->version + QStringLiteral(" is ready to install");
    if (const auto* error = std::get_if<UpdateStatus::Error>(&current.value))
        return error->message;
    const QString k = kind();
    if (k == QLatin1String("checking"))
        return QStringLiteral("Looking for new versions...");
    if (k == QLatin1String("installing"))
        return QStringLiteral("Please wait...");
    if (k == QLatin1String("upToDate"))
        return QStringLiteral("You're running the latest version");
    return {};
}

double UpdateToastModel::progress() const
{
    const UpdateStatus current = status();
    // Values are clamped to the range 0 to 1, so a reported 1.3 shows as 1.0. Every status other
    // than Downloading reports 0.
    if (const auto* downloading = std::get_if<UpdateStatus::Downloading>(&current.value))
        return std::clamp(downloading->progress, 0.0, 1.0);
    return 0.0;
}

QString UpdateToastModel::percentText() const
{
    // Rounded down, so 0.999 shows "99%" and "100%" appears only at exactly 1.0.
    return QString::number(int(std::floor(progress() * 100.0))) + QLatin1Char('%');
}

bool UpdateToastModel::showsSpinner() const
{
    const QString k = kind();
    return k == QLatin1String("checking") || k == QLatin1String("installing");
}

bool UpdateToastModel::showsClose() const
{
    const QString k = kind();
    // Only the offer and the error can be closed by the user. The other states have no close
    // button.
    return k == QLatin1String("available") || k == QLatin1String("error");
}

bool UpdateToastModel::showsActions() const { return kind() == QLatin1String("available"); }

// A check mark for up to date and a warning sign for errors. Checking and installing show the
// spinner instead of a symbol, and every other kind gets the down arrow.
QString UpdateToastModel::symbol() const
{
    const QString k = kind();
    if (k == QLatin1String("upToDate"))
        return QStringLiteral("\u2713");
    if (k == QLatin1String("error"))
        return QStringLiteral("\u26A0");
    if (showsSpinner())
        return {};
    return QStringLiteral("\u2B07");
}

void UpdateToastModel::install()
{
    if (m_actions.install)
        m_actions.install();
}

void UpdateToastModel::close()
{
    // An error is only dismissed through dismissError, and the status itself is left alone.
    if (kind() == QLatin1String("error")) {
        if (m_actions.dismissError)
            m_actions.dismissError();
        return;
    }
    // Any other status is cleared locally first, so the toast hides at once, and then the driver
    // is told.
    if (m_state)
        m_state->setUpdateStatus(UpdateStatus{UpdateStatus::None{}});
    if (m_actions.dismiss)
        m_actions.dismiss();
}

void UpdateToastModel::openChangelog()
{
    // Does nothing when no changelog address was given.
    if (m_actions.openUrl && !m_actions.changelogUrl.isEmpty())
        m_actions.openUrl(m_actions.changelogUrl);
}
