/*
 * Builds an APIRequest from a framed header block. The request line gives the method, the path and
 * the percent-decoded query. The other lines give header names, lowercased, with trimmed values.
 * The body is attached as given, and parse() first frames raw bytes through a RequestReader under
 * its default limits.
 */
#include "api/HTTPRequestParser.h"

#include "api/HTTPTextRules.h"
#include "api/RequestReader.h"

namespace HTTPRequestParser {
namespace {

void readQuery(const QString& queryText, QHash<QString, QString>& query)
{
    for (const QString& pair : HTTPTextRules::split(queryText, u'&')) {
        const QList<QString> pieces = HTTPTextRules::split(pair, u'=', 1);
        if (pieces.isEmpty())
            continue;  // a lone "="
        // An escape that does not decode leaves the raw text as it is; a repeated key keeps its
        // last value, because insert replaces.
        const QString key = HTTPTextRules::percentDecoded(pieces[0]).value_or(pieces[0]);
        QString value;
        if (pieces.size() > 1)
            value = HTTPTextRules::percentDecoded(pieces[1]).value_or(pieces[1]);
        query.insert(key, value);
    }
}

}  // namespace

std::optional<APIRequest> parseHead(QByteArrayView headerBlock, QByteArray body)
{
    const auto text = HTTPTextRules::strictUtf8(headerBlock);
    if (!text)
        return std::nullopt;
    const QList<QString> lines = text->split(QStringLiteral("\r\n"));
    const QList<QString> requestLine = HTTPTextRules::split(lines.first(), u' ');
    if (requestLine.size() < 2)
        return std::nullopt;

    APIRequest request;
    request.method = requestLine[0];
    const QString& target = requestLine[1];
    // E.g. "GET /a?x=1 HTTP/1.1" gives method GET, path "/a" and a query with x = "1".
    if (const qsizetype question = target.indexOf(u'?'); question >= 0) {
        request.path = target.left(question);
        readQuery(target.mid(question + 1), request.query);
    } else {
        request.path = target;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        // Split only once, so "Host: h:80" keeps "h:80" as its value; a line with no colon is
        // skipped.
        const QList<QString> pieces = HTTPTextRules::split(lines[i], u':', 1);
        if (pieces.size() != 2)
            continue;
        // A repeated header name keeps only the value of its last line.
        request.headers.insert(pieces[0].toLower().trimmed(), pieces[1].trimmed());
    }
    request.body = std::move(body);
    return request;
}

std::optional<APIRequest> parse(const QByteArray& bytes)
{
    RequestReader reader(RequestReader::Limits{});
    if (reader.feed(bytes) != RequestReader::State::complete)
        return std::nullopt;
    return reader.takeRequest();
}

}  // namespace HTTPRequestParser
