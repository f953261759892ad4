#pragma once

#include <QColor>
#include <QObject>

// Markdown for the views: rich text of a document and the link policy.
class MarkdownRendering : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString html(const QString& markdown, const QColor& primaryColor, bool skipTitleAndQuotes,
                             bool dark) const;
    // Opens web links in the default browser; other links do nothing.
    Q_INVOKABLE bool openLink(const QString& link) const;
};
