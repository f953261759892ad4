#include "ui/style/WendleStyle.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

// The style is a static QML module: its plugin must be linked in by name.
Q_IMPORT_QML_PLUGIN(WendleStylePlugin)

namespace WendleStyle {

void select()
{
    QQuickStyle::setStyle(QString::fromLatin1(name));
}

}  // namespace WendleStyle
