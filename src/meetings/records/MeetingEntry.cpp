/*
 * Converts meeting records to and from JSON objects and renders a summary as Markdown. Each
 * fromJson reads its keys through a json::ObjectReader and hands the built value to json::finish.
 * Nested decoders (status, step, summary, segments) report their failures on the outer reader,
 * prefixed with the key name, so an error names its path. Variants are written as an object with a
 * "type" tag plus that alternative's fields. MeetingStage is stored as the text at its position in
 * kStageNames. MeetingEntry::exportFolder checks a stored folder name through ExportNames.
 */
#include "meetings/records/MeetingEntry.h"

#include "base/records/ExportNames.h"
#include "base/records/JsonValues.h"
#include "base/records/StoredUserError.h"

#include <array>

using namespace wendle;

namespace {

// The order must match the MeetingStage enumerators. rawValue indexes this array by the
// enumerator's integer value, and meetingStageFromRaw casts the found index back, so Completed (6)
// maps to "completed".
constexpr std::array<const char*, 7> kStageNames = {"recording", "transcribing", "transcribed", "diarizing",
                                                    "diarized",  "summarizing",  "completed"};


}  // namespace

QString rawValue(MeetingStage stage)
{
    // The stage must be one of the seven enumerators, since its value is used directly as the
    // array index.
    return QLatin1String(kStageNames[static_cast<size_t>(stage)]);
}

MeetingStage meetingStageFromRaw(const QString& raw)
{
    for (size_t i = 0; i < kStageNames.size(); ++i) {
        if (raw == QLatin1String(kStageNames[i]))
            return static_cast<MeetingStage>(i);
    }
    return MeetingStage::Recording;
}

QJsonObject ProcessingStep::toJson() const
{
    // Transcribing is the only step with fields. Chunk and total are stored as doubles because
    // QJsonValue holds every number as a double.
    if (const auto* t = std::get_if<Transcribing>(&value)) {
        return {{QStringLiteral("type"), QStringLiteral("transcribing")},
                {QStringLiteral("chunk"), static_cast<double>(t->chunk)},
                {QStringLiteral("total"), static_cast<double>(t->total)}};
    }
    if (std::holds_alternative<Diarizing>(value))
        return {{QStringLiteral("type"), QStringLiteral("diarizing")}};
    // Every other alternative is Summarizing, so this needs no check.
    return {{QStringLiteral("type"), QStringLiteral("summarizing")}};
}

Decoded<ProcessingStep> ProcessingStep::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    const QString type = r.string("type");
    // The step starts as Summarizing, so any type text other than "transcribing" or "diarizing"
    // decodes as Summarizing.
    ProcessingStep step{Summarizing{}};
    if (type == QLatin1String("transcribing")) {
        Transcribing t;
        t.chunk = r.integer("chunk");
        t.total = r.integer("total");
        step.value = t;
    } else if (type == QLatin1String("diarizing")) {
        step.value = Diarizing{};
    }
    // json::finish decides from the reader's state whether the step or an error is returned.
    return json::finish(r, step);
}

QJsonObject MeetingStatus::toJson() const
{
    // Recording, Processing and Completed are tested in turn. Failed is left as the fallthrough,
    // so std::get below always finds it.
    if (std::holds_alternative<Recording>(value))
        return {{QStringLiteral("type"), QStringLiteral("recording")}};
    if (const auto* p = std::get_if<Processing>(&value))
        return {{QStringLiteral("type"), QStringLiteral("processing")}, {QStringLiteral("step"), p->step.toJson()}};
    if (std::holds_alternative<Completed>(value))
        return {{QStringLiteral("type"), QStringLiteral("completed")}};
    return {{QStringLiteral("type"), QStringLiteral("failed")},
            {QStringLiteral("error"), std::get<Failed>(value).error}};
}

Decoded<MeetingStatus> MeetingStatus::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    const QString type = r.string("type");
    // A default MeetingStatus holds Recording, the variant's first alternative.
    MeetingStatus status;
    if (type == QLatin1String("recording")) {
        status.value = Recording{};
    } else if (type == QLatin1String("completed")) {
        status.value = Completed{};
    } else if (type == QLatin1String("processing")) {
        // The step is decoded from the raw "step" value. Its failure goes onto this reader with a
        // "Key \"step\": " prefix, so the outer error names the key.
        Decoded<ProcessingStep> step = ProcessingStep::fromJson(r.raw("step"));
        if (!step)
            r.fail(QStringLiteral("Key \"step\": ") + step.error());
        else
            status.value = Processing{step.value()};
    } else if (type == QLatin1String("failed")) {
        status.value = Failed{r.string("error")};
    } else {
        // An unrecognised type becomes a Failed status carrying the text rather than a decoding
        // error. For example, type "paused" gives Failed "Unknown status: paused".
        status.value = Failed{QStringLiteral("Unknown status: ") + type};
    }
    return json::finish(r, status);
}

QString MeetingSummary::toMarkdown(const QString& title) const
{
    // Example: title "Standup", oneLiner "Quick sync", actionItems {"Ship"} and every other list
    // empty gives "# Standup\n\n> Quick sync\n\n## Action Items\n- Ship\n".
    QStringList lines{QStringLiteral("# ") + title, QString(), QStringLiteral("> ") + oneLiner};
    // Pointers avoid copying the lists. The array order fixes the section order in the output.
    const std::array<std::pair<const char*, const QStringList*>, 4> sections = {{
        {"Key Decisions", &keyDecisions},
        {"Action Items", &actionItems},
        {"Discussion Topics", &discussionTopics},
        {"Follow-ups", &followUps},
    }};
    for (const auto& [heading, items] : sections) {
        if (items->isEmpty())
            continue;
        // Each section is preceded by a blank line, which separates it from the previous block.
        lines.append(QString());
        lines.append(QStringLiteral("## ") + QLatin1String(heading));
        for (const QString& item : *items)
            lines.append(QStringLiteral("- ") + item);
    }
    // The lines are joined with newlines, and one trailing newline ends the text.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QJsonObject MeetingSummary::toJson() const
{
    // Every key is always written, including empty lists, so fromJson finds each one.
    return {{QStringLiteral("oneLiner"), oneLiner},
            {QStringLiteral("keyDecisions"), json::stringArray(keyDecisions)},
            {QStringLiteral("actionItems"), json::stringArray(actionItems)},
            {QStringLiteral("discussionTopics"), json::stringArray(discussionTopics)},
            {QStringLiteral("followUps"), json::stringArray(followUps)}};
}

Decoded<MeetingSummary> MeetingSummary::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    MeetingSummary s;
    s.oneLiner = r.string("oneLiner");
    s.keyDecisions = r.strings("keyDecisions");
    s.actionItems = r.strings("actionItems");
    s.discussionTopics = r.strings("discussionTopics");
    s.followUps = r.strings("followUps");
    return json::finish(r, s);
}

QJsonObject TimestampedChunk::toJson() const
{
    return {{QStringLiteral("startTime"), startTime}, {QStringLiteral("endTime"), endTime}, {QStringLiteral("text"), text}};
}

Decoded<TimestampedChunk> TimestampedChunk::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    TimestampedChunk c;
    c.startTime = r.number("startTime");
    c.endTime = r.number("endTime");
    c.text = r.string("text");
    return json::finish(r, c);
}

QJsonObject DiarizedSegment::toJson() const
{
    return {{QStringLiteral("speakerId"), speakerId},
            {QStringLiteral("startTime"), startTime},
            {QStringLiteral("endTime"), endTime},
            {QStringLiteral("text"), text}};
}

Decoded<DiarizedSegment> DiarizedSegment::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    DiarizedSegment s;
    s.speakerId = r.string("speakerId");
    s.startTime = r.number("startTime");
    s.endTime = r.number("endTime");
    s.text = r.string("text");
    return json::finish(r, s);
}

QJsonObject DiarizedTranscript::toJson() const
{
    // speakerCount is written as a double, the only numeric type QJsonValue offers.
    return {{QStringLiteral("segments"), json::encodeList(segments)},
            {QStringLiteral("speakerCount"), static_cast<double>(speakerCount)}};
}

Decoded<DiarizedTranscript> DiarizedTranscript::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    DiarizedTranscript t;
    Decoded<QList<DiarizedSegment>> segments = json::decodeList<DiarizedSegment>(r.array("segments"));
    // A segments error is recorded only when the reader has no earlier failure, so the first error
    // is kept. The segments are stored only when their decode succeeded.
    if (r.ok() && !segments)
        r.fail(QStringLiteral("Key \"segments\": ") + segments.error());
    else if (segments)
        t.segments = segments.value();
    t.speakerCount = r.integer("speakerCount");
    return json::finish(r, t);
}

std::optional<QString> MeetingEntry::exportFolder() const
{
    // A stored folder name is wrapped as "Meetings/<name>/" and passed to ExportNames. It is used
    // only when that returns exactly the same name. A name ExportNames alters or rejects gives
    // nullopt, without falling back to summaryFilePath.
    if (exportFolderName) {
        const std::optional<QString> named =
            ExportNames::meetingFolderName(QStringLiteral("Meetings/") + *exportFolderName + QLatin1Char('/'));
        if (named && *named == *exportFolderName)
            return named;
        return std::nullopt;
    }
    // With no stored folder name, the folder is derived from the summary file's path.
    if (summaryFilePath)
        return ExportNames::meetingFolderName(*summaryFilePath);
    return std::nullopt;
}

QJsonObject MeetingEntry::toJson() const
{
    // Optional fields are written only when present, so decoding the result leaves absent ones as
    // nullopt. URLs are written fully encoded, and dates go through json::referenceSeconds.
    QJsonObject o;
    o.insert(QStringLiteral("id"), json::uuidText(id));
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("date"), json::referenceSeconds(date));
    o.insert(QStringLiteral("duration"), duration);
    o.insert(QStringLiteral("status"), status.toJson());
    o.insert(QStringLiteral("processingProgress"), processingProgress);
    if (transcriptFilePath)
        o.insert(QStringLiteral("transcriptFilePath"), transcriptFilePath->toString(QUrl::FullyEncoded));
    if (diarizedTranscriptFilePath)
        o.insert(QStringLiteral("diarizedTranscriptFilePath"), diarizedTranscriptFilePath->toString(QUrl::FullyEncoded));
    if (speakerCount)
        o.insert(QStringLiteral("speakerCount"), static_cast<double>(*speakerCount));
    if (summary)
        o.insert(QStringLiteral("summary"), summary->toJson());
    if (summaryFilePath)
        o.insert(QStringLiteral("summaryFilePath"), *summaryFilePath);
    if (exportFolderName)
        o.insert(QStringLiteral("exportFolderName"), *exportFolderName);
    if (oneLiner)
        o.insert(QStringLiteral("oneLiner"), *oneLiner);
    if (summaryRating)
        o.insert(QStringLiteral("summaryRating"),
                 *summaryRating == SummaryRating::ThumbsUp ? QStringLiteral("thumbsUp") : QStringLiteral("thumbsDown"));
    if (showFeedbackPrompt)
        o.insert(QStringLiteral("showFeedbackPrompt"), *showFeedbackPrompt);
    if (summaryError)
        o.insert(QStringLiteral("summaryError"), *summaryError);
    if (summaryUserError)
        o.insert(QStringLiteral("summaryUserError"), *summaryUserError);
    if (failureUserError)
        o.insert(QStringLiteral("failureUserError"), *failureUserError);
    if (diarizationUserError)
        o.insert(QStringLiteral("diarizationUserError"), *diarizationUserError);
    o.insert(QStringLiteral("audioFilePath"), audioFilePath.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("language"), language);
    o.insert(QStringLiteral("consentAcknowledgedAt"), json::referenceSeconds(consentAcknowledgedAt));
    // The stage is written as its kStageNames text, which meetingStageFromRaw reads back.
    o.insert(QStringLiteral("stage"), rawValue(stage));
    return o;
}

Decoded<MeetingEntry> MeetingEntry::fromJson(const QJsonValue& value)
{
    json::ObjectReader r(value);
    MeetingEntry m;
    m.id = r.uuid("id");
    m.title = r.string("title");
    m.date = r.date("date");
    m.duration = r.number("duration");
    // The nested status is decoded only while the reader is still ok, so an earlier key's error is
    // not followed by a status error.
    if (r.ok()) {
        Decoded<MeetingStatus> status = MeetingStatus::fromJson(r.raw("status"));
        if (status)
            m.status = status.value();
        else
            r.fail(QStringLiteral("Key \"status\": ") + status.error());
    }
    m.processingProgress = r.number("processingProgress");
    m.transcriptFilePath = r.optUrl("transcriptFilePath");
    m.diarizedTranscriptFilePath = r.optUrl("diarizedTranscriptFilePath");
    m.speakerCount = r.optInteger("speakerCount");
    // The summary is optional. It is decoded only when the key exists and no earlier key failed.
    if (r.ok() && r.has("summary")) {
        Decoded<MeetingSummary> summary = MeetingSummary::fromJson(r.raw("summary"));
        if (summary)
            m.summary = summary.value();
        else
            r.fail(QStringLiteral("Key \"summary\": ") + summary.error());
    }
    m.summaryFilePath = r.optString("summaryFilePath");
    m.exportFolderName = r.optString("exportFolderName");
    m.oneLiner = r.optString("oneLiner");
    // An unknown rating string is a decoding error, unlike an unknown status or stage, which fall
    // back to a value.
    if (const std::optional<QString> rating = r.optString("summaryRating")) {
        if (*rating == QLatin1String("thumbsUp"))
            m.summaryRating = SummaryRating::ThumbsUp;
        else if (*rating == QLatin1String("thumbsDown"))
            m.summaryRating = SummaryRating::ThumbsDown;
        else
            r.fail(QStringLiteral("Cannot initialize SummaryRating from invalid String value ") + *rating);
    }
    m.showFeedbackPrompt = r.optBoolean("showFeedbackPrompt");
    m.summaryError = r.optString("summaryError");
    // The three user errors are kept as stored JSON objects rather than parsed here.
    m.summaryUserError = StoredUserError::read(r, "summaryUserError");
    m.failureUserError = StoredUserError::read(r, "failureUserError");
    m.diarizationUserError = StoredUserError::read(r, "diarizationUserError");
    // These three keys are read with non-optional accessors, unlike the optional fields above.
    m.audioFilePath = r.url("audioFilePath");
    m.language = r.string("language");
    m.consentAcknowledgedAt = r.date("consentAcknowledgedAt");
    // A missing stage keeps the default Recording, and an unknown one also reads as Recording
    // through meetingStageFromRaw.
    if (const std::optional<QString> stage = r.optString("stage"))
        m.stage = meetingStageFromRaw(*stage);
    return json::finish(r, m);
}
