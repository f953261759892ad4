/*
 * Turns one release record into what the sheet's QML reads: a header line, a list of feature maps,
 * and a bounded page index. The feature maps are rebuilt on every read. Media are checked at that
 * time, either against bundled resources or by extracting a video id with the current support
 * endpoints. The two actions call optional callbacks and do nothing when the callback is empty.
 */
#include "support/ui/WhatsNewViewModel.h"

#include "support/SupportEndpoints.h"

#include <QFileInfo>

WhatsNewViewModel::WhatsNewViewModel(WhatsNewRelease release, Actions actions, QObject* parent)
    : QObject(parent)
    , m_release(std::move(release))
    , m_actions(std::move(actions))
{
}

QString WhatsNewViewModel::versionLine() const
{
    // Joined with an em dash, as in "Version <version> — <headline>".
    return QStringLiteral("Version ") + m_release.version + QStringLiteral(" \u2014 ") + m_release.headline;
}

QVariantList WhatsNewViewModel::features() const
{
    const SupportEndpoints endpoints = SupportEndpoints::current();
    QVariantList list;
    for (const WhatsNewFeature& feature : m_release.features) {
        // A card shows a media frame only for media that is really there: a
        // bundled clip or picture, or a video with an id.
        QString kind = QStringLiteral("none");
        QString mediaUrl;
        QString videoId;
        switch (feature.mediaKind) {
        case WhatsNewFeature::MediaKind::video:
        case WhatsNewFeature::MediaKind::image: {
            const bool video = feature.mediaKind == WhatsNewFeature::MediaKind::video;
            // For a video named "intro" this is ":/media/intro.mp4"; the check below also requires
            // a non-empty name.
            const QString resource = QStringLiteral(":/media/") + feature.media
                                     + (video ? QStringLiteral(".mp4") : QStringLiteral(".png"));
            if (!feature.media.isEmpty() && QFileInfo::exists(resource)) {
                kind = video ? QStringLiteral("video") : QStringLiteral("image");
                // Prefixing "qrc" turns ":/media/intro.mp4" into the URL "qrc:/media/intro.mp4"
                // that QML can load.
                mediaUrl = QStringLiteral("qrc") + resource;
            }
            break;
        }
        case WhatsNewFeature::MediaKind::youtube:
            // A link with no recognisable id gives an empty id, which leaves the card at "none".
            videoId = WhatsNew::extractVideoId(feature.media, endpoints).value_or(QString());
            if (!videoId.isEmpty()) {
                kind = QStringLiteral("youtube");
                mediaUrl = WhatsNew::thumbnailUrl(videoId, endpoints).toString();
            }
            break;
        case WhatsNewFeature::MediaKind::none:
            break;
        }
        // The raw media text is passed along too, so the page can hand it back to openVideo.
        list.append(QVariantMap{{QStringLiteral("symbol"), feature.symbol},
                                {QStringLiteral("title"), feature.title},
                                {QStringLiteral("description"), feature.description},
                                {QStringLiteral("mediaKind"), kind},
                                {QStringLiteral("mediaUrl"), mediaUrl},
                                {QStringLiteral("media"), feature.media},
                                {QStringLiteral("videoId"), videoId}});
    }
    return list;
}

void WhatsNewViewModel::setCurrentIndex(int index)
{
    // Out-of-range and unchanged indices are ignored, so the signal fires only on a real change;
    // with no features every index is rejected and the index stays 0.
    if (index < 0 || index >= m_release.features.size() || index == m_currentIndex)
        return;
    m_currentIndex = index;
    emit currentIndexChanged();
}

void WhatsNewViewModel::continuePressed()
{
    if (m_actions.onDismiss)
        m_actions.onDismiss();
}

void WhatsNewViewModel::openVideo(const QString& urlOrId)
{
    const SupportEndpoints endpoints = SupportEndpoints::current();
    const std::optional<QString> id = WhatsNew::extractVideoId(urlOrId, endpoints);
    // Nothing opens when no id can be extracted or no openUrl callback was given.
    if (id && m_actions.openUrl)
        m_actions.openUrl(WhatsNew::watchUrl(*id, endpoints));
}
