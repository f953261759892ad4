/*
 * Starts and stops speech on the app's player for the API, fetching the player at each call. Each
 * playback is labelled with a title cut from its text.
 */
#include "api/live/LiveAPIServices.h"

#include "tts/playback/TTSPlaybackController.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>

QString LiveSpeechPlayback::dockTitle(const QString& text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    // CRLF counts as one break and empty lines are skipped. Text with no non-empty line is used
    // whole.
    const QStringList lines = text.split(lineBreaks, Qt::SkipEmptyParts);
    QString title = lines.isEmpty() ? text : lines.first();
    qsizetype start = 0;
    qsizetype end = title.size();
    while (start < end && (title[start] == u' ' || title[start] == u'\t'))
        ++start;
    while (end > start && (title[end - 1] == u' ' || title[end - 1] == u'\t'))
        --end;
    title = title.mid(start, end - start);

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    int count = 0;
    qsizetype cut = -1;
    // Counts graphemes rather than code units, and remembers where the 60th ends so a cut never
    // splits a character. With 61 graphemes the title is the first 60 plus an ellipsis; exactly 60
    // are kept as they are.
    while (graphemes.toNextBoundary() > 0) {
        if (++count == 60)
            cut = graphemes.position();
    }
    if (count > 60)
        return title.left(cut) + QChar(0x2026);
    return title;
}

QCoro::Task<void> LiveSpeechPlayback::play(QString text, std::optional<TTSVoice> voice)
{
    // Each playback gets a fresh UUID as its source ID.
    const TTSSource source{TTSSource::Kind::selection, QUuid::createUuid().toString(QUuid::WithoutBraces), dockTitle(text)};
    m_player().play(text, source, voice);
    co_return;
}

QCoro::Task<void> LiveSpeechPlayback::stop()
{
    m_player().stop();
    co_return;
}
