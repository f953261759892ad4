/*
 * Converts the transcription job records to and from JSON objects and derives the name and word
 * count shown for a job. Each toJson writes an optional field only when it is set, so an omitted
 * key reads back as std::nullopt. Each fromJson reads every field through one json::ObjectReader,
 * then passes the reader and the filled record to json::finish. Nested records such as status,
 * source, analysis and record lists are decoded by their own fromJson, and their errors are passed
 * on prefixed with the key name. A few cases are read leniently: an unknown source type, a missing
 * source, and people lists of bare names.
 */
#include "transcribe/records/FileTranscriptionEntry.h"

#include "base/records/JsonValues.h"
#include "base/records/StoredUserError.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace wendle;

// GCC 12 reports a moved std::variant holding a double as maybe-uninitialized
// here although every alternative is initialised (a known false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {


// Decodes an optional list field of records; a present malformed list fails the reader.
template <class T>
std::optional<QList<T>> optRecords(json::ObjectReader& r, const char* key)
{
    // Nothing is read once the reader has failed or when the key is absent. Both cases give
    // std::nullopt, so a caller that must tell them apart checks r.ok() afterwards, as the entry's
    // segments do.
    if (!r.ok() || !r.has(key))
        return std::nullopt;
    Decoded<QList<T>> list = json::decodeList<T>(r.raw(key));
    if (!list) {
        // The error from decodeList is prefixed with the key, e.g. "Key "books": …", so the
        // reader's message names the field.
        r.fail(QStringLiteral("Key \"%1\": %2").arg(QLatin1String(key), list.error()));
        return std::nullopt;
    }
    return list.value();
}

// Starts each tagged object with its "type" discriminator, e.g. typed("url") gives {"type":
// "url"}; the fromJson methods branch on that key.
QJsonObject typed(const char* type)
{
    return {{QStringLiteral("type"), QLatin1String(type)}};
}

}  // namespace

// Gives the stored lower-case spelling. The trailing empty return is reached only for a value
// outside the three enumerators.
QString rawValue(AnalysisProfile profile)
{
    switch (profile) {
    case AnalysisProfile::None: return QStringLiteral("none");
    case AnalysisProfile::General: return QStringLiteral("general");
    case AnalysisProfile::Podcast: return QStringLiteral("podcast");
    }
    return {};
}

// Inverts rawValue by trying each enumerator, so the two spellings cannot drift apart. Matching is
// exact and case-sensitive: "podcast" gives Podcast, while "Podcast" gives std::nullopt, which the
// entry decoder turns into a failure.
std::optional<AnalysisProfile> analysisProfileFromRaw(const QString& raw)
{
    for (AnalysisProfile p : {AnalysisProfile::None, AnalysisProfile::General, AnalysisProfile::Podcast}) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

QJsonObject FileTranscriptionStatus::toJson() const
{
    // Every stage writes its "type". Only Downloading and Processing add "progress", and only
    // Failed adds "error", e.g. Downloading{0.4} becomes {"type": "downloading", "progress": 0.4}.
    return std::visit(
        [](const auto& c) -> QJsonObject {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Queued>) {
                return typed("queued");
            } else if constexpr (std::is_same_v<C, Downloading>) {
                QJsonObject o = typed("downloading");
                o.insert(QStringLiteral("progress"), c.progress);
                return o;
            } else if constexpr (std::is_same_v<C, Processing>) {
                QJsonObject o = typed("processing");
                o.insert(QStringLiteral("progress"), c.progress);
                return o;
            } else if constexpr (std::is_same_v<C, Diarizing>) {
                return typed("diarizing");
            } else if constexpr (std::is_same_v<C, Analyzing>) {
                return typed("analyzing");
            } else if constexpr (std::is_same_v<C, Completed>) {
                return typed("completed");
            } else {
                // This final else handles Failed, the only alternative not matched above. It reads
                // c.error, so any added alternative needs its own branch before this one.
                QJsonObject o = typed("failed");
                o.insert(QStringLiteral("error"), c.error);
                return o;
            }
        },
        value);
}

Decoded<FileTranscriptionStatus> FileTranscriptionStatus::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    const QString type = r.string("type");
    // Any type text not listed, "queued" included, decodes as Queued. "progress" and "error" are
    // read only for the stages that carry them.
    const auto status = [&]() -> FileTranscriptionStatus {
        if (type == QLatin1String("diarizing"))
            return {Diarizing{}};
        if (type == QLatin1String("analyzing"))
            return {Analyzing{}};
        if (type == QLatin1String("completed"))
            return {Completed{}};
        if (type == QLatin1String("downloading")) {
            const double progress = r.number("progress");
            return {Downloading{progress}};
        }
        if (type == QLatin1String("processing")) {
            const double progress = r.number("progress");
            return {Processing{progress}};
        }
        if (type == QLatin1String("failed"))
            return {Failed{r.string("error")}};
        return {Queued{}};
    }();
    return json::finish(r, status);
}

QJsonObject FileTranscriptionSegment::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), json::uuidText(id)},
                  {QStringLiteral("startTime"), startTime},
                  {QStringLiteral("endTime"), endTime},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("originalText"), originalText}};
    // speakerId is left out rather than written as null, so r.optString reads it back as
    // std::nullopt.
    if (speakerId)
        o.insert(QStringLiteral("speakerId"), *speakerId);
    return o;
}

Decoded<FileTranscriptionSegment> FileTranscriptionSegment::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    FileTranscriptionSegment s;
    s.id = r.uuid("id");
    s.startTime = r.number("startTime");
    s.endTime = r.number("endTime");
    s.text = r.string("text");
    s.originalText = r.string("originalText");
    s.speakerId = r.optString("speakerId");
    return json::finish(r, s);
}

QJsonObject MediaSource::toJson() const
{
    // LocalFile writes only its path. Otherwise the value must be Url, the variant's only other
    // alternative, so std::get cannot throw here.
    if (const auto* local = std::get_if<LocalFile>(&value)) {
        QJsonObject o = typed("localFile");
        o.insert(QStringLiteral("path"), local->path);
        return o;
    }
    const Url& url = std::get<Url>(value);
    QJsonObject o = typed("url");
    o.insert(QStringLiteral("originalURL"), url.originalURL);
    if (url.title)
        o.insert(QStringLiteral("title"), *url.title);
    if (url.thumbnailURL)
        o.insert(QStringLiteral("thumbnailURL"), *url.thumbnailURL);
    return o;
}

Decoded<MediaSource> MediaSource::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    const QString type = r.string("type");
    // Starts as LocalFile so every branch leaves a valid alternative.
    MediaSource s{LocalFile{}};
    if (type == QLatin1String("localFile")) {
        s.value = LocalFile{r.string("path")};
    } else if (type == QLatin1String("url")) {
        Url url;
        url.originalURL = r.string("originalURL");
        url.title = r.optString("title");
        url.thumbnailURL = r.optString("thumbnailURL");
        s.value = url;
    } else {
        // Any other type falls back to a local file. "path" is read raw and used only when it is a
        // string; otherwise the path is empty.
        const QJsonValue path = r.raw("path");
        s.value = LocalFile{path.isString() ? path.toString() : QString()};
    }
    return json::finish(r, s);
}

// Generates toJson and fromJson for a two-field mention: the first field is a required string, and
// the second is an optional string written only when set. For BookMention{"Dune", std::nullopt},
// toJson gives {"title": "Dune"}, and reading that back gives author std::nullopt.
#define WENDLE_MENTION(Type, first, second)                                                          \
    QJsonObject Type::toJson() const                                                                 \
    {                                                                                                \
        QJsonObject o{{QStringLiteral(#first), first}};                                              \
        if (second)                                                                                  \
            o.insert(QStringLiteral(#second), *second);                                              \
        return o;                                                                                    \
    }                                                                                                \
    Decoded<Type> Type::fromJson(const QJsonValue& value)                                            \
    {                                                                                                \
        json::ObjectReader r(value);                                                                 \
        Type m;                                                                                      \
        m.first = r.string(#first);                                                                  \
        m.second = r.optString(#second);                                                             \
        return json::finish(r, m);                                                                         \
    }

WENDLE_MENTION(BookMention, title, author)
WENDLE_MENTION(PersonMention, name, context)
WENDLE_MENTION(LinkMention, title, url)
#undef WENDLE_MENTION

QJsonObject MediaAnalysis::toJson() const
{
    // Each list is written only when present, so an absent list (key omitted) stays distinct from
    // an empty one (written as []).
    QJsonObject o;
    const auto strings = [&](const char* key, const std::optional<QStringList>& list) {
        if (list)
            o.insert(QLatin1String(key), json::stringArray(*list));
    };
    if (oneLiner)
        o.insert(QStringLiteral("oneLiner"), *oneLiner);
    strings("keyPoints", keyPoints);
    strings("actionItems", actionItems);
    strings("topics", topics);
    if (books)
        o.insert(QStringLiteral("books"), json::encodeList(*books));
    if (people)
        o.insert(QStringLiteral("people"), json::encodeList(*people));
    if (links)
        o.insert(QStringLiteral("links"), json::encodeList(*links));
    strings("otherMedia", otherMedia);
    strings("keyQuotes", keyQuotes);
    return o;
}

Decoded<MediaAnalysis> MediaAnalysis::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    MediaAnalysis a;
    a.oneLiner = r.optString("oneLiner");
    a.keyPoints = r.optStrings("keyPoints");
    a.actionItems = r.optStrings("actionItems");
    a.topics = r.optStrings("topics");
    // Books and links go through optRecords, so a present but malformed list fails the whole
    // analysis. People is handled separately below.
    a.books = optRecords<BookMention>(r, "books");
    a.links = optRecords<LinkMention>(r, "links");
    a.otherMedia = r.optStrings("otherMedia");
    a.keyQuotes = r.optStrings("keyQuotes");
    // "people" is read leniently: older analyses stored bare names.
    if (r.ok() && r.has("people")) {
        const QJsonValue people = r.raw("people");
        // A full PersonMention list is tried first. If that fails, nothing is recorded on the
        // reader.
        Decoded<QList<PersonMention>> persons = json::decodeList<PersonMention>(people);
        if (persons) {
            a.people = persons.value();
        } else if (people.isArray()) {
            QList<PersonMention> names;
            bool allNames = true;
            for (const QJsonValue& v : people.toArray()) {
                if (!v.isString()) {
                    allNames = false;
                    break;
                }
                names.append(PersonMention{v.toString(), std::nullopt});
            }
            if (allNames)
                a.people = names;
        }
    }
    return json::finish(r, a);
}

QString FileTranscriptionEntry::fullText() const
{
    // When editedText is set it replaces the segments entirely, even if it is empty.
    if (editedText)
        return *editedText;
    QStringList texts;
    texts.reserve(segments.size());
    for (const FileTranscriptionSegment& s : segments)
        texts.append(s.text);
    // Joins the segment texts with one space, e.g. "Hi" and "there" give "Hi there"; no segments
    // give an empty string.
    return texts.join(QLatin1Char(' '));
}

QString FileTranscriptionEntry::displayName() const
{
    // Precedence: a non-empty URL title, then a non-empty analysis one-liner, then a tidied file
    // name.
    if (const auto* url = std::get_if<MediaSource::Url>(&source.value); url && url->title && !url->title->isEmpty())
        return *url->title;
    if (analysis && analysis->oneLiner && !analysis->oneLiner->isEmpty())
        return *analysis->oneLiner;
    QString name = fileName;
    // Only the last extension is cut, e.g. "my_talk-2.tar.gz" becomes "my talk 2.tar" after the
    // replacements below.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name = name.left(dot);
    name.replace(QLatin1Char('-'), QLatin1Char(' '));
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    qsizetype start = 0;
    qsizetype end = name.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Trims only spaces and tabs, not other whitespace; dashes and underscores have already become
    // spaces.
    while (start < end && blank(name.at(start)))
        ++start;
    while (end > start && blank(name.at(end - 1)))
        --end;
    name = name.mid(start, end - start);
    // A name that tidies to nothing falls back to the raw file name, e.g. ".mp3" (dot at index 0)
    // or "__.wav".
    return name.isEmpty() ? fileName : name;
}

// Counts runs of non-space characters in fullText(), with QChar::isSpace marking the breaks. For
// example, "  one two\nthree " gives 3, and an empty or all-space text gives 0.
qint64 FileTranscriptionEntry::wordCount() const
{
    qint64 count = 0;
    bool inWord = false;
    for (const QChar c : fullText()) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

QJsonObject FileTranscriptionEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::uuidText(id));
    o.insert(QStringLiteral("fileName"), fileName);
    if (filePath)
        o.insert(QStringLiteral("filePath"), filePath->toString(QUrl::FullyEncoded));
    // fileSize and the counts below are stored as JSON numbers, which are doubles.
    o.insert(QStringLiteral("fileSize"), static_cast<double>(fileSize));
    o.insert(QStringLiteral("duration"), duration);
    o.insert(QStringLiteral("dateAdded"), json::referenceSeconds(dateAdded));
    o.insert(QStringLiteral("status"), status.toJson());
    o.insert(QStringLiteral("language"), language);
    o.insert(QStringLiteral("grammarCorrectionEnabled"), grammarCorrectionEnabled);
    o.insert(QStringLiteral("segments"), json::encodeList(segments));
    if (editedText)
        o.insert(QStringLiteral("editedText"), *editedText);
    o.insert(QStringLiteral("source"), source.toJson());
    // The profile is always written, "none" included, although fromJson accepts a record without
    // it.
    o.insert(QStringLiteral("profile"), rawValue(profile));
    if (analysis)
        o.insert(QStringLiteral("analysis"), analysis->toJson());
    if (analysisError)
        o.insert(QStringLiteral("analysisError"), *analysisError);
    if (folderName)
        o.insert(QStringLiteral("folderName"), *folderName);
    if (speakerCount)
        o.insert(QStringLiteral("speakerCount"), static_cast<double>(*speakerCount));
    if (completedChunks)
        o.insert(QStringLiteral("completedChunks"), static_cast<double>(*completedChunks));
    if (analysisUserError)
        o.insert(QStringLiteral("analysisUserError"), *analysisUserError);
    return o;
}

Decoded<FileTranscriptionEntry> FileTranscriptionEntry::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    FileTranscriptionEntry e;
    e.id = r.uuid("id");
    e.fileName = r.string("fileName");
    e.filePath = r.optUrl("filePath");
    e.fileSize = r.integer("fileSize");
    e.duration = r.number("duration");
    e.dateAdded = r.date("dateAdded");
    // The status is decoded only while the reader is still good, and its error is passed on
    // prefixed with the key.
    if (r.ok()) {
        Decoded<FileTranscriptionStatus> status = FileTranscriptionStatus::fromJson(r.raw("status"));
        if (status)
            e.status = status.value();
        else
            r.fail(QStringLiteral("Key \"status\": ") + status.error());
    }
    e.language = r.string("language");
    e.grammarCorrectionEnabled = r.boolean("grammarCorrectionEnabled");
    // optRecords gives std::nullopt both for a missing list and for a malformed one. The r.ok()
    // test tells them apart, so a malformed list is not reported twice.
    if (const std::optional<QList<FileTranscriptionSegment>> segments = optRecords<FileTranscriptionSegment>(r, "segments"))
        e.segments = *segments;
    else if (r.ok())
        r.array("segments");  // missing: records the failure
    e.editedText = r.optString("editedText");
    // When "source" is absent, or the reader has already failed, the source becomes a local file
    // built from filePath, with an empty path if filePath is unset.
    if (r.ok() && r.has("source")) {
        Decoded<MediaSource> source = MediaSource::fromJson(r.raw("source"));
        if (source)
            e.source = source.value();
        else
            r.fail(QStringLiteral("Key \"source\": ") + source.error());
    } else {
        e.source = MediaSource{MediaSource::LocalFile{e.filePath ? e.filePath->toLocalFile() : QString()}};
    }
    // A missing profile keeps the default None. Unknown text fails the reader instead of falling
    // back.
    if (const std::optional<QString> profile = r.optString("profile")) {
        if (const std::optional<AnalysisProfile> p = analysisProfileFromRaw(*profile))
            e.profile = *p;
        else
            r.fail(QStringLiteral("Cannot initialize AnalysisProfile from invalid String value ") + *profile);
    }
    // The analysis is optional, but a present one that does not decode fails the whole entry.
    if (r.ok() && r.has("analysis")) {
        Decoded<MediaAnalysis> analysis = MediaAnalysis::fromJson(r.raw("analysis"));
        if (analysis)
            e.analysis = analysis.value();
        else
            r.fail(QStringLiteral("Key \"analysis\": ") + analysis.error());
    }
    e.analysisError = r.optString("analysisError");
    e.folderName = r.optString("folderName");
    e.speakerCount = r.optInteger("speakerCount");
    e.completedChunks = r.optInteger("completedChunks");
    e.analysisUserError = StoredUserError::read(r, "analysisUserError");
    return json::finish(r, e);
}
