/*
 * Builds the HTML page the browser shows after the OAuth redirect: a logo, a round icon, a title
 * and a message, with text and colors chosen by success. The title and message are escaped before
 * insertion, css fills three color slots of one fixed stylesheet, and a script tries to close the
 * window after 3000 ms. The result is returned as UTF-8 bytes.
 */
#include "drive/OAuthLoopbackServer.h"

namespace {

// "&" must be replaced first, or the entities added later would be escaped again: with this order
// "<" becomes "&lt;", whereas "&" last would turn it into "&amp;lt;".
QString escaped(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    text.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

// The multi-argument arg fills only the three lowest placeholders, %1 to %3, so the "%23" inside
// the SVG data URL and the percentages such as "100%" stay as written.
QString css(const QString& glow, const QString& iconBackground, const QString& iconBorder)
{
    return QStringLiteral(
               ":root{--bg:#0A0A0F;--surface:#12121A;--card:#1A1A25;--text:#F0F0F5;--muted:#8888AA;"
               "--neon-cyan:#00FF99;--neon-magenta:#E600FF}"
               "*{box-sizing:border-box}"
               "body{margin:0;min-height:100vh;background:var(--bg);color:var(--text);"
               "font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Ubuntu,sans-serif;"
               "display:grid;place-items:center;padding:24px;overflow:hidden}"
               "body::before{content:'';position:fixed;inset:0;pointer-events:none;opacity:.035;"
               "background-size:256px 256px;background-image:url(\"data:image/svg+xml;utf8,"
               "<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'><filter id='n'>"
               "<feTurbulence type='fractalNoise' baseFrequency='0.9' numOctaves='4'/></filter>"
               "<rect width='100%' height='100%' filter='url(%23n)'/></svg>\")}"
               "body::after{content:'';position:fixed;left:50%;top:50%;width:600px;height:600px;"
               "transform:translate(-50%,-50%);background:radial-gradient(circle,%1 0%,transparent 60%);"
               "filter:blur(40px);pointer-events:none}"
               ".card{position:relative;z-index:1;background:var(--card);padding:56px 48px 44px;border-radius:20px;"
               "border:1px solid rgba(255,255,255,.05);box-shadow:0 30px 80px rgba(0,0,0,.6);max-width:440px;"
               "width:100%;text-align:center;animation:rise .45s ease-out both}"
               "@keyframes rise{from{opacity:0;transform:translateY(12px)}to{opacity:1;transform:none}}"
               ".logo{width:44px;height:44px;margin-bottom:28px}"
               ".icon{width:60px;height:60px;border-radius:50%;margin:0 auto 20px;display:grid;place-items:center;"
               "background:%2;border:1px solid %3}"
               ".icon svg{width:28px;height:28px}"
               "h1{font-size:22px;font-weight:600;margin:0 0 10px}"
               "p{font-size:14.5px;color:var(--muted);line-height:1.55;margin:0}"
               ".brand{margin-top:32px;padding-top:20px;border-top:1px solid rgba(255,255,255,.06);font-size:10.5px;"
               "font-weight:600;letter-spacing:.22em;background:linear-gradient(135deg,var(--neon-cyan),"
               "var(--neon-magenta));-webkit-background-clip:text;background-clip:text;color:transparent}")
        .arg(glow, iconBackground, iconBorder);
}

}  // namespace

QByteArray oauthCallbackPage(bool success, const QString& message)
{
    // The title appears in both the page's title tag and its heading.
    const QString title = success ? QStringLiteral("Wendle is connected") : QStringLiteral("Wendle could not connect");
    // This color strokes the icon, while the three css arguments tint the background glow and the
    // icon circle.
    const QString accent = success ? QStringLiteral("#00FF99") : QStringLiteral("#FF4470");
    const QString style = success ? css(QStringLiteral("rgba(0, 255, 153, 0.18)"), QStringLiteral("rgba(0, 255, 153, 0.12)"),
                                        QStringLiteral("rgba(0, 255, 153, 0.28)"))
                                  : css(QStringLiteral("rgba(255, 68, 112, 0.18)"), QStringLiteral("rgba(255, 68, 112, 0.12)"),
                                        QStringLiteral("rgba(255, 68, 112, 0.32)"));
    // A check-mark polyline on success and two crossing lines on failure, both drawn in the 24×24
    // viewBox of the icon's svg.
    const QString icon = success ? QStringLiteral("<polyline points=\"20 6 9 17 4 12\"/>")
                                 : QStringLiteral("<line x1=\"6\" y1=\"6\" x2=\"18\" y2=\"18\"/><line x1=\"18\" y1=\"6\" x2=\"6\" y2=\"18\"/>");
    // The logo is fixed markup that is the same for both outcomes and is never escaped.
    const QString logo = QStringLiteral(
        "<svg class=\"logo\" viewBox=\"0 0 32 32\" aria-label=\"Wendle\"><defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" "
        "x2=\"1\" y2=\"1\"><stop offset=\"0\" stop-color=\"#00FF99\"/><stop offset=\"1\" stop-color=\"#E600FF\"/>"
        "</linearGradient></defs><rect width=\"32\" height=\"32\" rx=\"8\" fill=\"url(#g)\"/>"
        "<rect x=\"7\" y=\"12\" width=\"3\" height=\"8\" rx=\"1.5\" fill=\"#0A0A0F\"/>"
        "<rect x=\"12\" y=\"8\" width=\"3\" height=\"16\" rx=\"1.5\" fill=\"#0A0A0F\"/>"
        "<rect x=\"17\" y=\"10\" width=\"3\" height=\"12\" rx=\"1.5\" fill=\"#0A0A0F\"/>"
        "<rect x=\"22\" y=\"13\" width=\"3\" height=\"6\" rx=\"1.5\" fill=\"#0A0A0F\"/></svg>");
    // All six placeholders are filled in one pass, so a "%2" inside the message or the "%23"
    // inside the style is not substituted again; %1 is used twice and gets the same escaped title
    // both times. The style and icon are inserted without escaping, since both come from this
    // file.
    const QString page =
        QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>%1</title>"
                       "<style>%2</style></head><body><main class=\"card\">%3<div class=\"icon\"><svg viewBox=\"0 0 24 24\" "
                       "fill=\"none\" stroke=\"%4\" stroke-width=\"2.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\">%5"
                       "</svg></div><h1>%1</h1><p>%6</p><div class=\"brand\">WENDLE</div></main>"
                       "<script>setTimeout(function() { try { window.close(); } catch (e) {} }, 3000);</script>"
                       "</body></html>")
            .arg(escaped(title), style, logo, accent, icon, escaped(message));
    // UTF-8 bytes, matching the page's meta charset.
    return page.toUtf8();
}
