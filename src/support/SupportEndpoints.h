#pragma once

#include <QString>
#include <QUrl>

// The remote addresses of feedback, analytics, updates and the web site in one
// value. A build may bake them in (CMake cache variables of the same names);
// the environment overrides each, so tests point every one at a fake on the
// loopback interface. An empty address is a service this build does not have.
struct SupportEndpoints {
    QUrl analyticsURL;      // WENDLE_ANALYTICS_URL: the batch ingestion endpoint
    QString analyticsKey;   // WENDLE_ANALYTICS_KEY: the project key sent with every batch
    QUrl feedbackURL;       // WENDLE_FEEDBACK_URL: the chat service's incoming webhook
    QUrl updateFeedURL;     // WENDLE_UPDATE_FEED_URL: the JSON list of releases
    QString updatePublicKey;  // WENDLE_UPDATE_PUBLIC_KEY: Ed25519 key, 32 bytes in base64
    QUrl siteURL;           // WENDLE_SITE_URL: the product web site
    QUrl helpURL;           // WENDLE_HELP_URL: the product's help and tutorials page
    QString youTubeShortHost = QStringLiteral("youtu.be");           // WENDLE_YOUTUBE_SHORT_HOST
    QString youTubeSiteHost = QStringLiteral("youtube.com");         // WENDLE_YOUTUBE_SITE_HOST
    QString youTubeThumbnailHost = QStringLiteral("img.youtube.com");  // WENDLE_YOUTUBE_THUMBNAIL_HOST

    // The built-in values with the environment's overrides, read each call.
    static SupportEndpoints current();

    // The site's changelog page; empty without a site.
    QUrl changelogURL() const;
};
