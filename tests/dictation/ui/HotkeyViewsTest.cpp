#include "app/AppState.h"
#include "dictation/ui/DictationQml.h"
#include "dictation/ui/HotkeySettingsViewModel.h"

#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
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
            properties.insert("keys", QStringLiteral("Alt+Shift"));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        EXPECT_TRUE(object) << component.errorString().toStdString();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST(HotkeyRecorderFieldView, ForwardsKeyEventsWhileCapturing)
{
    registerDictationQmlTypes();
    AppState state;
    HotkeySettingsViewModel card(state, [](const HotkeyBinding&) { return false; });
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/HotkeyRecorderField.qml"));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"viewModel", QVariant::fromValue<QObject*>(card.pushToTalk())}}));
    auto* field = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(field) << component.errorString().toStdString();
    QQuickWindow window;
    field->setParentItem(window.contentItem());
    window.show();
    window.requestActivate();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return window.isActive(); }));

    card.pushToTalk()->toggleCapture();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return window.activeFocusItem() != window.contentItem(); }));
    QTest::keyPress(&window, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(state.hotkeyConfig().pushToTalk, (HotkeyBinding{{HotkeyModifierKey::control}, HotkeyKey{2}}));
    EXPECT_FALSE(card.pushToTalk()->isCapturing());
}

INSTANTIATE_TEST_SUITE_P(Qml, HotkeyViews,
                         ::testing::Values("HotkeyRecorderField", "HotkeySettingsCard", "HotkeyBadge"));

}  // namespace
