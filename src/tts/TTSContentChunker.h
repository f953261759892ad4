#pragma once

#include <QString>
#include <QStringList>

// Cuts text into sentences, and sentences into chunks under a provider's
// request limit. Lengths count user-perceived characters (grapheme clusters).
namespace TTSContentChunker {

// The sentences in order, each trimmed; blank ones dropped.
QStringList sentences(const QString& text);
// Chunks of at most `limit` characters, sentences re-joined by one space; a
// sentence longer than the limit is a chunk of its own, never cut.
QStringList chunks(const QString& text, int limit);

int characterCount(const QString& text);

}  // namespace TTSContentChunker
