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
    return QStringLiteral("Version ") + m_release.version + QStringLiteral(" \u2014 ") + m_release.headline;
}

QVariantList WhatsNewViewModel::features() const
{
    const SupportEndpoints endpoints = SupportEndpoints::current();
    QVariantList list;
    for (const WhatsNewFeature& feature : m_release.features) {
        QString kind = QStringLiteral("none");
        QString mediaUrl;
        QString videoId;
        switch (feature.mediaKind) {
        case WhatsNewFeature::MediaKind::video: {
            const QString resource = QStringLiteral(":/media/") + feature.media + QStringLiteral(".mp4");
            kind = QStringLiteral("video");
            if (QFileInfo::exists(resource))
                mediaUrl = QStringLiteral("qrc") + resource;
            break;
        }
        case WhatsNewFeature::MediaKind::image:
            kind = QStringLiteral("image");
            mediaUrl = QStringLiteral("qrc:/media/") + feature.media + QStringLiteral(".png");
            break;
        case WhatsNewFeature::MediaKind::youtube:
            kind = QStringLiteral("youtube");
            videoId = WhatsNew::extractVideoId(feature.media, endpoints).value_or(QString());
            mediaUrl = WhatsNew::thumbnailUrl(videoId, endpoints).toString();
            break;
        case WhatsNewFeature::MediaKind::none:
            break;
        }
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
    if (id && m_actions.openUrl)
        m_actions.openUrl(WhatsNew::watchUrl(*id, endpoints));
}
