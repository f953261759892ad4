/*
 * Reads what routing needs from a parsed request: the bearer token, a multipart form built from
 * the body, and whether the Host header names loopback. All header lookups use lower-case names,
 * matching how APIRequest stores them.
 */
#include "api/APIRequest.h"

#include "api/HTTPTextRules.h"

#include <utility>

std::optional<QString> APIRequest::bearerToken() const
{
    const auto header = headers.constFind(QStringLiteral("authorization"));
    if (header == headers.constEnd())
        return std::nullopt;
    const QList<QString> pieces = HTTPTextRules::split(*header, u' ', 1);
    // The scheme word is compared in any case, so "BEARER x" and "bearer x" both yield "x".
    if (pieces.size() != 2 || pieces[0].toLower() != QLatin1String("bearer"))
        return std::nullopt;
    return pieces[1];
}

std::optional<MultipartForm> APIRequest::multipartForm() const&
{
    // Works on a copy so this request keeps its body; the && overload moves the body out and
    // leaves it empty.
    return APIRequest(*this).multipartForm();
}

std::optional<MultipartForm> APIRequest::multipartForm() &&
{
    const auto boundary = MultipartForm::boundary(headers.value(QStringLiteral("content-type")));
    if (!boundary)
        return std::nullopt;
    return MultipartForm::parse(std::exchange(body, {}), *boundary);
}

bool APIRequest::hasLoopbackHost() const
{
    return isLoopbackHostName(headers.value(QStringLiteral("host")));
}

bool isLoopbackHostName(const QString& host)
{
    QString name = host.trimmed().toLower();
    // A bracketed IPv6 host such as "[::1]:8080" leaves ":8080" after the bracket, and only "::1"
    // inside counts.
    if (name.startsWith(u'[')) {
        const qsizetype close = name.indexOf(u']');
        if (close < 0)
            return false;
        const QString rest = name.mid(close + 1);
        if (!rest.isEmpty() && !(rest.startsWith(u':') && HTTPTextRules::signedDecimal(rest.mid(1))))
            return false;
        return name.mid(1, close - 1) == QLatin1String("::1");
    }
    if (const qsizetype colon = name.indexOf(u':'); colon >= 0) {
        const QString port = name.mid(colon + 1);
        // For "localhost:5111" the port must be digits without a sign; the name is then cut to
        // "localhost" before it is compared.
        if (port.isEmpty() || !HTTPTextRules::signedDecimal(port) || port.startsWith(u'+') || port.startsWith(u'-'))
            return false;
        name.truncate(colon);
    }
    return name == QLatin1String("127.0.0.1") || name == QLatin1String("localhost");
}
