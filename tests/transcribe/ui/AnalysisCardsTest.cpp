// Which analysis cards show for each profile, and what they carry.
#include "transcribe/ui/AnalysisCards.h"
#include "transcribe/ui/TranscriptionDetailViewModel.h"

#include <gtest/gtest.h>

namespace {

// Every field is filled. Topic "AI" is repeated, and one name has three words and a double space,
// so the card contents test can check repeats and initials.
MediaAnalysis fullAnalysis()
{
    MediaAnalysis a;
    a.oneLiner = QStringLiteral("A talk about tools.");
    a.keyPoints = QStringList{"One", "Two"};
    a.actionItems = QStringList{"Do it"};
    a.topics = QStringList{"AI", "AI"};
    a.people = QList<PersonMention>{{QStringLiteral("Ada  King Lovelace"), QStringLiteral("mathematician")}, {QStringLiteral("Plato"), std::nullopt}};
    a.books = QList<BookMention>{{QStringLiteral("Dune"), QStringLiteral("Frank Herbert")}};
    a.links = QList<LinkMention>{{QStringLiteral("Site"), QStringLiteral("https://x.test")}};
    a.otherMedia = QStringList{"A film"};
    a.keyQuotes = QStringList{"Be brave", "Be kind"};
    return a;
}

// Reduces each card map to its "title" value, in order, so a whole card list compares as one
// string list.
QStringList titles(const QVariantList& cards)
{
    QStringList result;
    for (const QVariant& card : cards)
        result.append(card.toMap().value(QStringLiteral("title")).toString());
    return result;
}

}  // namespace

TEST(AnalysisCards, CardsPerProfile)
{
    const struct {
        AnalysisProfile profile;
        QStringList titles;
    } cases[] = {
        {AnalysisProfile::General, {"Summary", "Key Points", "Action Items"}},
        {AnalysisProfile::None, {"Summary", "Key Points", "Action Items"}},
        {AnalysisProfile::Podcast,
         {"Summary", "Key Points", "Topics", "People Mentioned", "Books Mentioned", "Links & Resources", "Other Media", "Key Quotes"}},
    };
    // General and None give the same three cards. Podcast gives eight, and none of them is Action
    // Items, although action items are filled. The profile's raw name is printed on failure.
    for (const auto& c : cases)
        EXPECT_EQ(titles(AnalysisCards::cards(fullAnalysis(), c.profile)), c.titles) << rawValue(c.profile).toStdString();

    // Only filled sections make cards: Podcast shows just Topics here, and General, whose three
    // fields are all empty, shows none.
    MediaAnalysis sparse;
    sparse.oneLiner = QString();
    sparse.keyPoints = QStringList{};
    sparse.topics = QStringList{"Only topic"};
    EXPECT_EQ(titles(AnalysisCards::cards(sparse, AnalysisProfile::Podcast)), QStringList{"Topics"});
    EXPECT_TRUE(AnalysisCards::cards(sparse, AnalysisProfile::General).isEmpty());
}

TEST(AnalysisCards, CardContents)
{
    const QVariantList cards = AnalysisCards::cards(fullAnalysis(), AnalysisProfile::Podcast);
    // Indices follow the Podcast order above, so cards[3] is People Mentioned and cards[7] Key
    // Quotes; key points join as bullet lines separated by blank lines.
    EXPECT_EQ(cards[1].toMap().value("text").toString(), QStringLiteral("•  One\n\n•  Two"));
    EXPECT_EQ(cards[2].toMap().value("items").toList().size(), 2);  // repeated topics both show
    const QVariantList people = cards[3].toMap().value("items").toList();
    // "Ada  King Lovelace" gives "AK": the first letters of the first two words, unaffected by the
    // double space.
    EXPECT_EQ(people[0].toMap().value("initials").toString(), QStringLiteral("AK"));
    EXPECT_EQ(people[1].toMap().value("detail").toString(), QString());
    EXPECT_EQ(cards[7].toMap().value("text").toString(), QStringLiteral("\"Be brave\"\n\n\"Be kind\""));
}

TEST(AnalysisCards, Initials)
{
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {{"ada lovelace", "AL"}, {"Plato", "P"}, {"Mary Ann Evans", "MA"}, {"  ", ""}, {"", ""}, {"a\tb", "A"}};
    for (const auto& c : cases)
        EXPECT_EQ(AnalysisCards::initials(QLatin1String(c.name)), QLatin1String(c.initials)) << c.name;
}

TEST(AnalysisCards, OnlyExactHttpAndHttpsLinksOpen)
{
    const struct {
        const char* address;
        bool opens;
    } cases[] = {{"https://x.test/a", true}, {"http://x.test", true}, {"HTTPS://x.test", false}, {"ftp://x.test", false},
                 {"javascript:alert(1)", false}, {"x.test", false}, {"", false}, {"https://", false}};
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptionDetailViewModel::isWebLink(QLatin1String(c.address)), c.opens) << c.address;
}
