/*
 * Supplies the review prompt's behaviour: the star choice and hover preview, the length-limited
 * comment, and the submit that hands the rating to onSubmit and closes the sheet after a delay.
 * Whether ratings can go out at all is decided once, from TelemetryService::reach, and a non-empty
 * reason locks the stars.
 */
#include "support/ui/ReviewPromptModel.h"

#include "support/TelemetryService.h"
#include "support/ui/NotOfferedText.h"
#include "textproc/TextUnits.h"

namespace {

QString cannotSendTextFor(TelemetryService::Reach reach)
{
    switch (reach) {
    case TelemetryService::Reach::sent:
        // An empty reason is what canSubmit and chooseStar treat as "ratings can be sent".
        return {};
    case TelemetryService::Reach::noEndpoint:
        return NotOfferedText::forSending(QStringLiteral("ratings"));
    case TelemetryService::Reach::optedOut:
        return QStringLiteral("Ratings go out with usage data, which is off: turn on Send Usage Data in "
                              "Settings \u2192 About to send one.");
    }
    // Reached only for a value outside the listed Reach cases.
    return {};
}

}  // namespace

ReviewPromptModel::ReviewPromptModel(Actions actions, int maxCommentLength, std::chrono::milliseconds thankYouDuration,
                                     QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
    , m_maxCommentLength(maxCommentLength)
    , m_cannotSendText(cannotSendTextFor(TelemetryService::reach()))
{
    // Stopped with the model, so a closed sheet is never closed twice.
    m_closeTimer.setSingleShot(true);
    // thankYouDuration (1500 ms by default) is how long the thanks show between submit and
    // onClose.
    m_closeTimer.setInterval(thankYouDuration);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
}

void ReviewPromptModel::setComment(const QString& comment)
{
    const QString kept = TextUnits::graphemeCount(comment) > m_maxCommentLength
                             ? TextUnits::leftGraphemes(comment, m_maxCommentLength)
                             : comment;
    // The signal also fires when the text was cut, even if the stored comment is unchanged, so the
    // view drops the extra text.
    const bool cut = kept != comment;
    if (kept == m_comment && !cut)
        return;
    m_comment = kept;
    emit changed();
}

QString ReviewPromptModel::commentLabel() const
{
    // Four and five stars ask what the user loves. Zero to three stars, including no rating yet,
    // ask how to improve.
    if (m_rating >= 4)
        return QStringLiteral("What do you love about Wendle?");
    return QStringLiteral("How can we improve?");
}

void ReviewPromptModel::chooseStar(int star)
{
    if (star < 1 || star > 5 || m_submitted || !m_cannotSendText.isEmpty())
        return;
    m_rating = star;
    emit changed();
}

void ReviewPromptModel::hoverStar(int star)
{
    // Out-of-range values are pulled to the nearest end, so 7 becomes 5. Zero means no hover, and
    // activeStars then shows the chosen rating.
    m_hoveredStar = std::clamp(star, 0, 5);
    emit changed();
}

void ReviewPromptModel::leaveStar() { hoverStar(0); }

void ReviewPromptModel::submit()
{
    if (!canSubmit())
        return;
    // submitted is set before onSubmit, so canSubmit refuses any second submit, even one made from
    // inside the callback.
    m_submitted = true;
    emit changed();
    if (m_actions.onSubmit)
        m_actions.onSubmit(m_rating, m_comment.isEmpty() ? std::nullopt : std::optional<QString>(m_comment));
    m_closeTimer.start();
}

void ReviewPromptModel::notNow()
{
    // Only reports the cancel. A submitted prompt's close timer keeps running.
    if (m_actions.onCancel)
        m_actions.onCancel();
}
