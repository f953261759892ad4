/*
 * Exposes SelectableMarkdown's rendering and link check to the views as invokable methods.
 */
#include "views/MarkdownRendering.h"

#include "views/SelectableMarkdown.h"

#include <QDesktopServices>
#include <QUrl>

QString MarkdownRendering::html(const QString& markdown, const QColor& primaryColor, bool skipTitleAndQuotes,
                                bool dark) const
{
    return SelectableMarkdown::renderMarkdown(markdown, skipTitleAndQuotes).toHtml(primaryColor, dark);
}

bool MarkdownRendering::openLink(const QString& link) const
{
    const QUrl url(link);
    // Anything that fails the check returns false without opening; otherwise the URL goes to the
    // desktop and the method returns true.
    if (!SelectableMarkdown::isOpenableLink(url))
        return false;
    QDesktopServices::openUrl(url);
    return true;
}
