#include "app/AppState.h"
#include "dictation/ui/DictationQml.h"
#include "dictation/ui/HotkeySettingsViewModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

class HotkeyViews : public ::testing::TestWithParam<const char*> {};

TEST_P(HotkeyViews, LoadsWithoutWarnings)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(m);
    });
    registerDictationQmlTypes();
    AppState state;
    state.setHasHotkeyChordConflict(true);  // so the card lists an advisory
    HotkeySettingsViewModel card(state, [](const HotkeyBinding&) { return false; });
    {
        QQmlEngine engine;
        const QString name = GetParam();
        QQmlComponent component(&engine, QUrl(QString("qrc:/qt/qml/Wendle/%1.qml").arg(name)));
        QVariantMap properties;
        if (name == "HotkeySettingsCard")
            properties.insert("viewModel", QVariant::fromValue<QObject*>(&card));
        if (name == "HotkeyRecorderField")
            properties.insert("viewModel", QVariant::fromValue<QObject*>(card.pushToTalk()));
        if (name == "HotkeyBadge")
            properties.insert("keys", QStringLiteral("\u2325\u21e7"));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Qml, HotkeyViews,
                         ::testing::Values("HotkeyRecorderField", "HotkeySettingsCard", "HotkeyBadge"));

}  // namespace
