#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class AppState;
struct SupportEndpoints;

// One page of the release notes.
struct WhatsNewFeature {
    enum class MediaKind { none, video, image, youtube };
    QString symbol;
    QString title;
    QString description;
    MediaKind mediaKind = MediaKind::none;
    QString media;  // resource name, or a YouTube id or link
};

struct WhatsNewRelease {
    QString version;
    QString headline;
    QList<WhatsNewFeature> features;
};

// The release notes compiled into the app, shown once per version.
namespace WhatsNew {

const QList<WhatsNewRelease>& releases();
// The release whose version is exactly `appVersion`; none for an empty version.
std::optional<WhatsNewRelease> release(const QString& appVersion);

// When the main window's content is shown: raises the sheet when this
// version has notes the user has not dismissed.
void checkWhatsNew(AppState& state, const QString& appVersion);
// The sheet went away, by "Continue" or otherwise: this version counts as seen.
void sheetDismissed(AppState& state, const QString& appVersion);

// The YouTube id in a bare id or a link; none when there is none.
std::optional<QString> extractVideoId(const QString& urlOrId, const SupportEndpoints& endpoints);
QUrl thumbnailUrl(const QString& videoId, const SupportEndpoints& endpoints);
QUrl watchUrl(const QString& videoId, const SupportEndpoints& endpoints);

}  // namespace WhatsNew
