/*
 * Loads the hotkey QML components from the Wendle module and checks what they show and forward.
 * One parameterised test creates each component with its required property and fails if Qt logs
 * any warning or error. A second test puts the recorder field in a real window and sends keys to
 * it. A third test builds the settings card for three kinds of desktop session and counts which
 * controls are visible.
 */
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
#include <optional>
#include <string_view>

// Imports the statically linked QML plugin, so the qrc:/qt/qml/Wendle URLs below resolve.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

class HotkeyViews : public ::testing::TestWithParam<const char*> {};

TEST_P(HotkeyViews, LoadsWithoutWarnings)
{
    // Static because the handler must be a capture-less lambda to convert to QtMessageHandler;
    // cleared at the start of each parameter run.
    static QStringList warnings;
    warnings.clear();
    // Debug and info messages are ignored; every other message type counts as a warning.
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
        // Each component receives only the property it needs: the card its view model, the field
        // the push-to-talk recorder, the badge a keys string.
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
    // Key events reach the field only through an active window, so the test waits for activation
    // before sending any.
    QQuickWindow window;
    field->setParentItem(window.contentItem());
    window.show();
    window.requestActivate();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return window.isActive(); }));

    // Starting capture should give the field active focus; waiting for focus to leave contentItem
    // ensures the keys below go to the field.
    card.pushToTalk()->toggleCapture();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return window.activeFocusItem() != window.contentItem(); }));
    // Control goes down first, then D is clicked with Control held, as a user would type the
    // chord.
    QTest::keyPress(&window, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
    // The chord is stored directly in AppState, and capture ends without another toggle.
    EXPECT_EQ(state.hotkeyConfig().pushToTalk, (HotkeyBinding{{HotkeyModifierKey::control}, HotkeyKey{2}}));
    EXPECT_FALSE(card.pushToTalk()->isCapturing());
}

// The card in each kind of session: which of its controls the user sees.
TEST(HotkeySettingsCardView, OffersWhatTheSessionCanUse)
{
    const struct {
        const char* session;
        std::optional<DesktopShortcutBinding> desktop;
        bool recorders, triggers, changeButton, help;
    } cases[] = {
        {"X11", std::nullopt, true, false, false, false},
        {"portal", DesktopShortcutBinding{nullptr, QStringLiteral("KDE")}, false, true, true, false},
        {"commands", DesktopShortcutBinding{nullptr, QStringLiteral("sway")}, false, false, false, true},
    };
    registerDictationQmlTypes();
    wayland::GlobalShortcutsPortal portal;  // no bus here: nothing bound, both shortcuts "Not set"
    // Copied by value so the row's desktop binding can take this test's local portal pointer
    // without changing the table.
    for (auto c : cases) {
        SCOPED_TRACE(c.session);
        if (std::string_view(c.session) == "portal")
            c.desktop->portal = &portal;
        // Same capture-less handler pattern as above, reinstalled for each row.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
                if (type != QtDebugMsg && type != QtInfoMsg)
                    warnings.append(m);
            });
        AppState state;
        // No conflict predicate is passed here; only the optional desktop binding varies.
        HotkeySettingsViewModel card(state, {}, c.desktop);
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/HotkeySettingsCard.qml"));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&card)}}));
        auto* root = qobject_cast<QQuickItem*>(object.get());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        QQuickWindow window;
        root->setWidth(520);
        root->setParentItem(window.contentItem());

        int recorders = 0, badges = 0, buttons = 0, help = 0;
        // Only visible items count, because the card keeps controls it does not offer but hides
        // them.
        for (const QQuickItem* item : root->findChildren<QQuickItem*>()) {
            if (!item->isVisible())
                continue;
            const QString type = QString::fromLatin1(item->metaObject()->className());
            // Prefix match, because QML-defined types have a generated suffix on their class name.
            recorders += type.startsWith("HotkeyRecorderField");
            if (type.startsWith("HotkeyBadge")) {
                ++badges;
                // Badges must read "Not set", because the bus-less portal has nothing bound.
                EXPECT_EQ(item->property("keys").toString(), "Not set");
            }
            // Only a button with exactly this label counts as the change button.
            buttons += item->inherits("QQuickAbstractButton")
                       && item->property("text").toString() == QString::fromUtf8("Change Shortcuts\u2026");
            help += type.startsWith("QQuickTextEdit") && item->property("text").toString().contains("bindsym");
        }
        // Restored before the checks, so later rows and tests log normally.
        qInstallMessageHandler(previous);
        EXPECT_EQ(recorders, c.recorders ? 2 : 0);
        EXPECT_EQ(badges, c.triggers ? 2 : 0);
        EXPECT_EQ(buttons, c.changeButton ? 1 : 0);
        EXPECT_EQ(help, c.help ? 1 : 0);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Qml, HotkeyViews,
                         ::testing::Values("HotkeyRecorderField", "HotkeySettingsCard", "HotkeyBadge"));

}  // namespace
