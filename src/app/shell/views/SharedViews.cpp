/*
 * Makes the shared view helpers reachable from QML: the error presenter as a type QML may name but
 * not create, and the palette, Markdown renderer and file chooser as context properties.
 */
#include "app/shell/views/SharedViews.h"

#include "app/shell/views/FileChooser.h"
#include "app/shell/views/MarkdownRendering.h"
#include "app/shell/views/ThemePalette.h"
#include "app/shell/views/UserFacingErrorPresenter.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <qqml.h>

void registerSharedViews(QQmlContext* context, ThemePalette* palette)
{
    qmlRegisterUncreatableType<UserFacingErrorPresenter>("Wendle.Views", 1, 0, "UserFacingErrorPresenter",
                                                         QStringLiteral("made by the screen's view model"));
    context->setContextProperty(QStringLiteral("Colors"), palette);
    // Parented to the context, so it lives as long as the context does.
    auto* markdown = new MarkdownRendering(context);
    context->setContextProperty(QStringLiteral("MarkdownRendering"), markdown);
    context->setContextProperty(QStringLiteral("FileChooser"), new FileChooser(context->engine(), *palette, context));
}
