/*
 * Holds the built-in table of release highlights, decides when the What's New sheet is shown, and
 * parses video links for feature media. checkWhatsNew raises the sheet only for an app version
 * that has a table entry and differs from the last seen version. sheetDismissed records that
 * version so the sheet does not return for it. The video helpers build and read URLs from the
 * hosts in SupportEndpoints.
 */
#include "support/WhatsNew.h"

#include "app/AppState.h"
#include "support/SupportEndpoints.h"

#include <QUrlQuery>

namespace WhatsNew {

const QList<WhatsNewRelease>& releases()
{
    // A static local built once on first call and returned by reference; lookups match versions by
    // exact string, so each entry must spell its version exactly as the app reports it.
    static const QList<WhatsNewRelease> table = {
        WhatsNewRelease{
            QStringLiteral("0.1.0"),
            QStringLiteral("Give Your Coding Agent a Voice"),
            {
                WhatsNewFeature{
                    QStringLiteral("wand.and.stars"), QStringLiteral("Connect Your Coding Agent"),
                    QStringLiteral(
                        "Wendle now speaks MCP (Model Context Protocol), so Claude Code, Codex, and Cursor can call it "
                        "as native tools \u2014 transcribe an audio file, speak text aloud, or stop playback, all from a "
                        "single connect command with your token prefilled. Tell your agent \"summarize this PDF and "
                        "read me the summary\" or \"transcribe voice-memo.m4a and save the text next to it,\" and it "
                        "just works \u2014 out loud, with your own choice of on-device or cloud voices."),
                    WhatsNewFeature::MediaKind::none, QString()},
                WhatsNewFeature{
                    QStringLiteral("chevron.left.forwardslash.chevron.right"),
                    QStringLiteral("A Local API for Speech & Voice"),
                    QStringLiteral(
                        "Under the hood it's a local HTTP server that exposes Wendle's transcription and "
                        "text-to-speech over an OpenAI-compatible API, plus native routes for listing your installed "
                        "models and voices. Point any tool at ")
                        + QStringLiteral("http://127.0.0.1")
                        + QStringLiteral(
                            " and it speaks the same dialect as the OpenAI SDK \u2014 the server runs on your own "
                            "machine, with no per-minute billing for on-device models. The new API tab turns the "
                            "server on, manages your bearer token, and ships an interactive explorer so you can try "
                            "every endpoint right in the app."),
                    WhatsNewFeature::MediaKind::none, QString()},
            },
        },
    };
    return table;
}

std::optional<WhatsNewRelease> release(const QString& appVersion)
{
    // An empty version never matches, even against an entry whose version is empty.
    if (appVersion.isEmpty())
        return std::nullopt;
    for (const WhatsNewRelease& candidate : releases()) {
        if (candidate.version == appVersion)
            return candidate;
    }
    return std::nullopt;
}

void checkWhatsNew(AppState& state, const QString& appVersion)
{
    // A version equal to the last seen one never reopens the sheet, and a version without a table
    // entry leaves showWhatsNew unchanged.
    if (appVersion.isEmpty() || state.lastSeenWhatsNewVersion() == appVersion)
        return;
    if (release(appVersion))
        state.setShowWhatsNew(true);
}

void sheetDismissed(AppState& state, const QString& appVersion)
{
    state.setShowWhatsNew(false);
    // An empty version is stored as no value rather than as an empty string.
    state.setLastSeenWhatsNewVersion(appVersion.isEmpty() ? std::nullopt : std::optional<QString>(appVersion));
}

std::optional<QString> extractVideoId(const QString& urlOrId, const SupportEndpoints& endpoints)
{
    if (urlOrId.isEmpty())
        return std::nullopt;
    // Text with neither a slash nor a question mark is taken to be an id already and is returned
    // unchanged.
    if (!urlOrId.contains(QLatin1Char('/')) && !urlOrId.contains(QLatin1Char('?')))
        return urlOrId;
    const QUrl url(urlOrId, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host();
    // Short-host links carry the id as the whole path, with leading and trailing slashes trimmed;
    // an empty path gives no id.
    if (host.contains(endpoints.youTubeShortHost)) {
        QString id = url.path();
        while (id.startsWith(QLatin1Char('/')))
            id.remove(0, 1);
        while (id.endsWith(QLatin1Char('/')))
            id.chop(1);
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    if (!host.contains(endpoints.youTubeSiteHost))
        return std::nullopt;
    const QUrlQuery query(url);
    // The first v parameter decides: a non-empty value is the id, and an empty one falls through
    // to the path check.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name == QLatin1String("v")) {
            if (!value.isEmpty())
                return value;
            break;
        }
    }
    // Without a usable v parameter, the second non-empty path segment is taken; for example, a
    // path "/a/b/c" gives "b".
    const QStringList pieces = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() >= 2)
        return pieces.at(1);
    return std::nullopt;
}

QUrl thumbnailUrl(const QString& videoId, const SupportEndpoints& endpoints)
{
    // An empty host turns thumbnails off (tests, machines without the web).
    if (videoId.isEmpty() || endpoints.youTubeThumbnailHost.isEmpty())
        return {};
    return QUrl(QStringLiteral("https://%1/vi/%2/hqdefault.jpg").arg(endpoints.youTubeThumbnailHost, videoId));
}

QUrl watchUrl(const QString& videoId, const SupportEndpoints& endpoints)
{
    // Watch links put the id as the path on the short host, the form that extractVideoId reads
    // back.
    return QUrl(QStringLiteral("https://%1/%2").arg(endpoints.youTubeShortHost, videoId));
}

}  // namespace WhatsNew
