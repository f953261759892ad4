/*
 * Registers the error presenter type for QML as uncreatable under Wendle.Views 1.0, and publishes
 * the palette, a markdown renderer and a file chooser as context properties. The renderer and
 * chooser are created with the context as parent, so they are destroyed with it.
 */
#include "views/SharedViews.h"

#include "views/FileChooser.h"
#include "views/MarkdownRendering.h"
#include "views/ThemePalette.h"
#include "views/UserFacingErrorPresenter.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <qqml.h>

void registerSharedViews(QQmlContext* context, ThemePalette* palette)
{
    qmlRegisterUncreatableType<UserFacingErrorPresenter>("Wendle.Views", 1, 0, "UserFacingErrorPresenter",
                                                         QStringLiteral("made by the screen's view model"));
    context->setContextProperty(QStringLiteral("Colors"), palette);
    auto* markdown = new MarkdownRendering(context);
    context->setContextProperty(QStringLiteral("MarkdownRendering"), markdown);
    context->setContextProperty(QStringLiteral("FileChooser"), new FileChooser(context->engine(), *palette, context));
}
