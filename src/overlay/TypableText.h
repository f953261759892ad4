#pragma once

#include <QString>

// What a line break of the text becomes when it is typed: a Return only where
// the target is known to hold several lines; elsewhere a Return would submit
// a form, send a message or run a command.
enum class LineBreaks { asReturn, asSpace };

// The text as it may be typed into another application: control characters
// (C0 but tab, DEL, C1) are left out, as a synthetic Ctrl+C, Ctrl+D or Escape
// would act on the target rather than appear in it; line breaks (CR, LF,
// CR LF) become a single LF, or one space in place of the break and the
// blanks around it.
QString typableText(const QString& text, LineBreaks lineBreaks);
