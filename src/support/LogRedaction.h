#pragma once

#include <QString>
#include <QStringList>

// Makes diagnostic text safe to send: drops the lines that carry dictated or
// transcribed text, then replaces home folders, removable media, e-mail
// addresses, provider keys, tokens, ids and long hex strings by placeholders.
namespace LogRedaction {

// `secrets` are texts that must never leave, such as the keys held in the
// keychain; each becomes "<token>" wherever it appears, with or without a
// recognisable prefix. `homePath` empty or "/" skips the home replacement.
QString redact(const QString& log, const QStringList& secrets, const QString& homePath);
// The same with this user's home folder.
QString redact(const QString& log, const QStringList& secrets = {});

// One short free-text value for analytics: redacted, on one line, at most
// `maxCharacters` user-perceived characters.
QString redactShortText(const QString& text, qsizetype maxCharacters = 200);

}  // namespace LogRedaction
