/*
 * Exposes the shared views' objects, then the navigation and app command objects, as context
 * properties of one QML context.
 */
#include "shell/ShellViews.h"

#include "views/SharedViews.h"
#include "ui/main/MainWindowNavigation.h"

#include <QQmlContext>

void registerShellViews(QQmlContext* context, QObject* app, MainWindowNavigation* navigation, ThemePalette* palette)
{
    registerSharedViews(context, palette);
    context->setContextProperty(QStringLiteral("Navigation"), navigation);
    context->setContextProperty(QStringLiteral("App"), app);
}
