/*
 * Builds SupportEndpoints from two sources. The first is compile-time defaults, which are empty
 * unless the build defines the WENDLE_BUILT_IN_* macros. The second is same-named environment
 * variables, which take precedence. URL settings pass through a strict parse, and anything
 * unusable becomes an empty QUrl. The YouTube hosts keep the struct's own defaults unless the
 * environment overrides them.
 */
#include "support/SupportEndpoints.h"

#include <QtGlobal>

namespace {

#ifndef WENDLE_BUILT_IN_ANALYTICS_URL
// An undefined macro becomes an empty string, and an empty address then reads as a service this
// build does not have.
#define WENDLE_BUILT_IN_ANALYTICS_URL ""
#endif
#ifndef WENDLE_BUILT_IN_ANALYTICS_KEY
#define WENDLE_BUILT_IN_ANALYTICS_KEY ""
#endif
#ifndef WENDLE_BUILT_IN_FEEDBACK_URL
#define WENDLE_BUILT_IN_FEEDBACK_URL ""
#endif
#ifndef WENDLE_BUILT_IN_UPDATE_FEED_URL
#define WENDLE_BUILT_IN_UPDATE_FEED_URL ""
#endif
#ifndef WENDLE_BUILT_IN_UPDATE_PUBLIC_KEY
#define WENDLE_BUILT_IN_UPDATE_PUBLIC_KEY ""
#endif
#ifndef WENDLE_BUILT_IN_SITE_URL
#define WENDLE_BUILT_IN_SITE_URL ""
#endif
#ifndef WENDLE_BUILT_IN_HELP_URL
#define WENDLE_BUILT_IN_HELP_URL ""
#endif

QString setting(const char* variable, const QString& builtIn)
{
    // A variable that is set, even to an empty string, overrides the built-in value. Setting it
    // empty therefore switches the service off; the environment's value is trimmed but the
    // built-in one is not.
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable).trimmed();
    return builtIn;
}

QUrl urlSetting(const char* variable, const char* builtIn)
{
    const QString text = setting(variable, QString::fromUtf8(builtIn));
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    // An address without a scheme, such as "example.org/hook", and an address that fails the
    // strict parse are both returned as an empty URL.
    return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
}

}  // namespace

SupportEndpoints SupportEndpoints::current()
{
    SupportEndpoints endpoints;
    endpoints.analyticsURL = urlSetting("WENDLE_ANALYTICS_URL", WENDLE_BUILT_IN_ANALYTICS_URL);
    endpoints.analyticsKey = setting("WENDLE_ANALYTICS_KEY", QStringLiteral(WENDLE_BUILT_IN_ANALYTICS_KEY));
    endpoints.feedbackURL = urlSetting("WENDLE_FEEDBACK_URL", WENDLE_BUILT_IN_FEEDBACK_URL);
    endpoints.updateFeedURL = urlSetting("WENDLE_UPDATE_FEED_URL", WENDLE_BUILT_IN_UPDATE_FEED_URL);
    endpoints.updatePublicKey = setting("WENDLE_UPDATE_PUBLIC_KEY", QStringLiteral(WENDLE_BUILT_IN_UPDATE_PUBLIC_KEY));
    endpoints.siteURL = urlSetting("WENDLE_SITE_URL", WENDLE_BUILT_IN_SITE_URL);
    endpoints.helpURL = urlSetting("WENDLE_HELP_URL", WENDLE_BUILT_IN_HELP_URL);
    // The current member value is passed as the fallback, so the struct's initialisers serve as
    // the built-in hosts.
    endpoints.youTubeShortHost = setting("WENDLE_YOUTUBE_SHORT_HOST", endpoints.youTubeShortHost);
    endpoints.youTubeSiteHost = setting("WENDLE_YOUTUBE_SITE_HOST", endpoints.youTubeSiteHost);
    endpoints.youTubeThumbnailHost = setting("WENDLE_YOUTUBE_THUMBNAIL_HOST", endpoints.youTubeThumbnailHost);
    return endpoints;
}

QUrl SupportEndpoints::changelogURL() const
{
    if (siteURL.isEmpty())
        return {};
    QUrl url = siteURL;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/changelog"));
    return url;
}
