#include "api/MultipartForm.h"

#include "api/HTTPTextRules.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Finds the delimiter in time linear in the body whatever the boundary
// (Knuth-Morris-Pratt, jumping with memchr while nothing matches): a plain
// or Boyer-Moore search costs body × boundary on a body built to almost
// match the delimiter everywhere.
class DelimiterSearch {
public:
    explicit DelimiterSearch(QByteArrayView needle) : m_needle(needle), m_fallback(size_t(needle.size()), 0)
    {
        for (qsizetype i = 1, k = 0; i < needle.size(); ++i) {
            while (k > 0 && needle[i] != needle[k])
                k = m_fallback[size_t(k - 1)];
            if (needle[i] == needle[k])
                ++k;
            m_fallback[size_t(i)] = k;
        }
    }

    // The first occurrence at or after `from`, or -1.
    qsizetype find(QByteArrayView haystack, qsizetype from) const
    {
        const qsizetype length = m_needle.size();
        qsizetype matched = 0;
        for (qsizetype i = from; i < haystack.size(); ++i) {
            if (matched == 0) {
                const void* next = std::memchr(haystack.data() + i, m_needle[0], size_t(haystack.size() - i));
                if (!next)
                    return -1;
                i = static_cast<const char*>(next) - haystack.data();
            }
            while (matched > 0 && haystack[i] != m_needle[matched])
                matched = m_fallback[size_t(matched - 1)];
            if (haystack[i] == m_needle[matched])
                ++matched;
            if (matched == length)
                return i - length + 1;
        }
        return -1;
    }

private:
    QByteArrayView m_needle;
    std::vector<qsizetype> m_fallback;
};

// The quoted value of a Content-Disposition parameter, taken from the line as
// sent. The parameter name must start the line's parameter list or follow a
// separator, so "name" is not found inside "filename".
std::optional<QString> quotedParameter(const QString& line, const QString& lowerLine, const QString& parameter)
{
    const QString needle = parameter + QStringLiteral("=\"");
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lowerLine.indexOf(needle, from);
        if (at < 0)
            return std::nullopt;
        const QChar before = at > 0 ? lowerLine[at - 1] : QChar(u';');
        if (before == u';' || before == u' ' || before == u'\t' || before == u':') {
            const qsizetype valueStart = at + needle.size();
            const qsizetype close = line.indexOf(u'"', valueStart);
            if (close < 0)
                return QString();  // missing closing quote
            return line.mid(valueStart, close - valueStart);
        }
        from = at + 1;
    }
}

// A part's fields and headers; its data is filled in by the caller.
MultipartPart readPart(QByteArrayView header)
{
    MultipartPart part;
    const QString text = HTTPTextRules::strictUtf8(header).value_or(QString());
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const QString lower = line.toLower();
        if (lower.startsWith(QLatin1String("content-disposition:"))) {
            part.name = quotedParameter(line, lower, QStringLiteral("name")).value_or(QString());
            const auto filename = quotedParameter(line, lower, QStringLiteral("filename"));
            if (filename && !filename->isEmpty())
                part.filename = *filename;
        } else if (lower.startsWith(QLatin1String("content-type:"))) {
            part.contentType = line.mid(line.indexOf(u':') + 1).trimmed();
        }
    }
    return part;
}

}  // namespace

MultipartPart* MultipartForm::file(const QString& name)
{
    return const_cast<MultipartPart*>(std::as_const(*this).file(name));
}

const MultipartPart* MultipartForm::file(const QString& name) const
{
    for (const MultipartPart& part : parts) {
        if (part.name == name && part.filename)
            return &part;
    }
    return nullptr;
}

std::optional<QString> MultipartForm::field(const QString& name) const
{
    for (const MultipartPart& part : parts) {
        if (part.name == name && !part.filename)
            return HTTPTextRules::strictUtf8(part.data);
    }
    return std::nullopt;
}

std::optional<QString> MultipartForm::boundary(const QString& contentType)
{
    if (!contentType.toLower().contains(QLatin1String("multipart/form-data")))
        return std::nullopt;
    const qsizetype at = contentType.indexOf(QLatin1String("boundary="));
    if (at < 0)
        return std::nullopt;
    QString value = contentType.mid(at + 9);
    if (const qsizetype semicolon = value.indexOf(u';'); semicolon >= 0)
        value.truncate(semicolon);
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    if (value.isEmpty() || value.size() > maxBoundaryCharacters)
        return std::nullopt;
    return value;
}

MultipartForm MultipartForm::parse(QByteArray body, const QString& boundary)
{
    MultipartForm form;
    const QByteArray delimiter = "\r\n--" + boundary.toUtf8();
    const QByteArrayView view(body);
    const DelimiterSearch search(delimiter);
    // Where each part's data lies in the body.
    struct Span {
        qsizetype start = 0;
        qsizetype size = 0;
    };
    QList<Span> spans;
    // The body reads as if "\r\n" stood before it, so a body that opens with
    // "--boundary" has its first delimiter at -2.
    qsizetype segmentStart = -1;
    if (view.startsWith(QByteArrayView(delimiter).sliced(2)))
        segmentStart = delimiter.size() - 2;
    else if (const qsizetype first = search.find(view, 0); first >= 0)
        segmentStart = first + delimiter.size();
    while (segmentStart >= 0 && form.parts.size() < maxParts) {
        const qsizetype next = search.find(view, segmentStart);
        if (next < 0)
            break;  // a last part without a delimiter after it is lost
        qsizetype start = segmentStart;
        QByteArrayView segment = view.sliced(segmentStart, next - segmentStart);
        segmentStart = next + delimiter.size();
        if (segment.startsWith("\r\n")) {
            segment = segment.sliced(2);
            start += 2;
        }
        const qsizetype headerEnd = segment.first(std::min(segment.size(), maxPartHeaderBytes + 4))
                                        .indexOf(HTTPTextRules::blankLine);
        if (headerEnd < 0)
            continue;
        form.parts << readPart(segment.first(headerEnd));
        spans << Span{start + headerEnd + 4, segment.size() - headerEnd - 4};
    }
    if (spans.isEmpty())
        return form;
    // The largest part (an upload) keeps the body's own bytes, cut to it in
    // place, so it is never copied; the small ones are copied out first.
    const auto largest = std::max_element(spans.cbegin(), spans.cend(),
                                          [](const Span& a, const Span& b) { return a.size < b.size; });
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (spans.cbegin() + i != largest)
            form.parts[i].data = view.sliced(spans[i].start, spans[i].size).toByteArray();
    }
    const Span kept = *largest;
    body.truncate(kept.start + kept.size);
    body.remove(0, kept.start);
    form.parts[largest - spans.cbegin()].data = std::move(body);
    return form;
}
