#pragma once

#include <QString>
#include <QStringList>

// Cuts a transcript too long for one language-model request into pieces of at
// most `maxChars` user-perceived characters (grapheme clusters), each ending
// just after the last ".", "!" or "?" of its window where the window has one.
// Pieces before the last are trimmed of spaces and tabs; the last is kept as
// it is. Used by the analysis of transcribed files and by meeting summaries.
QStringList splitTranscriptForAnalysis(const QString& text, qsizetype maxChars);
