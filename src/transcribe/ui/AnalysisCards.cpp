/*
 * Turns a MediaAnalysis into a list of QVariantMap cards for display. Each card has "kind",
 * "title" and "icon" entries plus either a "text" or an "items" entry. Cards come in a fixed
 * order, and a field that is absent or empty gets no card. The Podcast profile swaps the
 * action-items card for topics, people, books, links, other-media and quotes cards; every other
 * profile stops after action items.
 */
#include "transcribe/ui/AnalysisCards.h"

namespace AnalysisCards {

namespace {

QVariantMap card(const char* kind, const char* title, const char* icon)
{
    return {{QStringLiteral("kind"), QLatin1String(kind)},
            {QStringLiteral("title"), QLatin1String(title)},
            {QStringLiteral("icon"), QLatin1String(icon)}};
}

QVariantMap textCard(const char* title, const char* icon, const QString& text)
{
    QVariantMap c = card("text", title, icon);
    c.insert(QStringLiteral("text"), text);
    return c;
}

// Prefixes each item with a bullet and two spaces and puts a blank line between items, e.g. ["a",
// "b"] gives "•  a\n\n•  b".
QString bullets(const QStringList& items)
{
    QStringList lines;
    for (const QString& item : items)
        lines.append(QStringLiteral("•  ") + item);
    return lines.join(QStringLiteral("\n\n"));
}

QVariantMap withItems(QVariantMap c, const QVariantList& items)
{
    c.insert(QStringLiteral("items"), items);
    return c;
}

}  // namespace

// Returns the uppercased first letters of at most the first two space-separated words, e.g. "ada
// king lovelace" gives "AK". An empty or all-space name gives an empty string; skipping empty
// parts keeps front() on non-empty words.
QString initials(const QString& name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        result += words[i].front();
    return result.toUpper();
}

QVariantList cards(const MediaAnalysis& analysis, AnalysisProfile profile)
{
    const bool podcast = profile == AnalysisProfile::Podcast;
    QVariantList result;
    if (analysis.oneLiner && !analysis.oneLiner->isEmpty())
        result.append(textCard("Summary", "sparkles", *analysis.oneLiner));
    if (analysis.keyPoints && !analysis.keyPoints->isEmpty())
        result.append(textCard("Key Points", "list.bullet", bullets(*analysis.keyPoints)));
    // Non-podcast profiles end here, so their topics, people and other podcast fields are never
    // shown, even when present.
    if (!podcast) {
        if (analysis.actionItems && !analysis.actionItems->isEmpty())
            result.append(textCard("Action Items", "checkmark.square", bullets(*analysis.actionItems)));
        return result;
    }
    if (analysis.topics && !analysis.topics->isEmpty())
        result.append(withItems(card("pills", "Topics", "tag"), QVariantList(analysis.topics->begin(), analysis.topics->end())));
    if (analysis.people && !analysis.people->isEmpty()) {
        QVariantList items;
        for (const auto& person : *analysis.people)
            items.append(QVariantMap{{QStringLiteral("initials"), initials(person.name)},
                                     {QStringLiteral("name"), person.name},
                                     {QStringLiteral("detail"), person.context.value_or(QString())}});
        result.append(withItems(card("people", "People Mentioned", "person.2"), items));
    }
    if (analysis.books && !analysis.books->isEmpty()) {
        QVariantList items;
        for (const auto& book : *analysis.books)
            items.append(QVariantMap{{QStringLiteral("name"), book.title}, {QStringLiteral("detail"), book.author.value_or(QString())}});
        result.append(withItems(card("books", "Books Mentioned", "books.vertical"), items));
    }
    if (analysis.links && !analysis.links->isEmpty()) {
        QVariantList items;
        for (const auto& link : *analysis.links)
            items.append(QVariantMap{{QStringLiteral("name"), link.title}, {QStringLiteral("detail"), link.url.value_or(QString())}});
        result.append(withItems(card("links", "Links & Resources", "link"), items));
    }
    if (analysis.otherMedia && !analysis.otherMedia->isEmpty())
        result.append(textCard("Other Media", "play.circle", bullets(*analysis.otherMedia)));
    if (analysis.keyQuotes && !analysis.keyQuotes->isEmpty()) {
        QStringList quoted;
        for (const QString& quote : *analysis.keyQuotes)
            quoted.append(QLatin1Char('"') + quote + QLatin1Char('"'));
        QVariantMap c = card("quotes", "Key Quotes", "quote.opening");
        c.insert(QStringLiteral("text"), quoted.join(QStringLiteral("\n\n")));
        result.append(c);
    }
    return result;
}

}  // namespace AnalysisCards
