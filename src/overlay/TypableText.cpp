/*
 * Walks the text once, copying each character except control characters other than tab. It turns
 * each CR, LF or CR LF into one LF, or, for asSpace, into one space that also takes the place of
 * the blanks before the break and the blanks and breaks after it.
 */
#include "overlay/TypableText.h"

namespace {

bool isLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

QString typableText(const QString& text, LineBreaks lineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isLineBreak(c)) {
            // A CR directly followed by LF is one break, so "a\r\nb" gives "a\nb" rather than two
            // Returns.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            if (lineBreaks == LineBreaks::asReturn) {
                out.append(u'\n');
                continue;
            }
            // One space for the break and the blanks and breaks around it.
            while (!out.isEmpty() && isBlank(out.back().unicode()))
                out.chop(1);
            // Example with asSpace: for "a \n \n b", the blank before the first LF is chopped and
            // " \n " after it is skipped, giving "a b".
            while (i + 1 < text.size()
                   && (isBlank(text.at(i + 1).unicode()) || isLineBreak(text.at(i + 1).unicode())))
                ++i;
            out.append(u' ');
            continue;
        }
        // Tab is below 0x20 and so counts as a control character, which is why it is let through
        // by name.
        if (c != u'\t' && isControl(c))
            continue;
        out.append(QChar(c));
    }
    return out;
}
