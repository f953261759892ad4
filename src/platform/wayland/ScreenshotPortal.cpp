#include "platform/wayland/ScreenshotPortal.h"

#include "platform/wayland/PortalRequest.h"

#include <QUrl>

namespace wayland::screenshot_portal {
namespace {

const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
constexpr uint interactiveSince = 2;
// The user may take their time choosing in the desktop's view.
constexpr std::chrono::minutes answerWait{10};

Picked fromAnswer(const portal::Answer& answer)
{
    if (answer.code == 1)
        return {Picked::Outcome::cancelled, {}, {}};
    if (!answer.ok())
        return {Picked::Outcome::failed, {},
                answer.error.isEmpty() ? QStringLiteral("the desktop answered %1").arg(answer.code) : answer.error};
    const QUrl uri(answer.results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        return {Picked::Outcome::failed, {}, QStringLiteral("no local file in the answer: ") + uri.toString()};
    return {Picked::Outcome::picked, uri.toLocalFile(), {}};
}

}  // namespace

bool offered() { return portal::interfaceVersion(screenshotInterface) >= interactiveSince; }

void pick(QObject* context, std::function<void(const Picked&)> done)
{
    // No parent window: a background app has no handle to give, and the
    // desktop then shows its view over everything.
    portal::request(
        screenshotInterface, QStringLiteral("Screenshot"), {QString()},
        {{QStringLiteral("interactive"), true}, {QStringLiteral("modal"), true}}, context,
        [done = std::move(done)](const portal::Answer& answer) { done(fromAnswer(answer)); }, answerWait);
}

}  // namespace wayland::screenshot_portal
