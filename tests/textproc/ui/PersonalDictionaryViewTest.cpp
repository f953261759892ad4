// The editor's views load on the offscreen platform without warnings and
// show what the view model holds.
#include "EditorFixture.h"
#include "views/ThemePalette.h"
#include "overlay/WendleColors.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

// Members are destroyed in reverse order of declaration, so the engine goes before palette and
// holder, and the objects it was given as context properties outlive it.
class DictionaryViewTest : public testing::Test {
protected:
    // Tests fill holder.dictionary.entries and call holder.viewModel->refresh() before load(), so
    // the view sees those rows when it is created.
    DictionaryHolder holder;
    ThemePalette palette;
    QQmlApplicationEngine engine;
    QList<QQmlError> warnings;
    // Not owned. It is set by load() to the engine's single root object.
    QQuickWindow* window = nullptr;

    void load()
    {
        // Registration and the import path must come before loadData, because the inline QML
        // imports Wendle.
        textproc::registerQmlTypes();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // This is connected before loading, so warnings raised while the QML is created are kept
        // too. expectNoWarnings turns each one into a test failure.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) { warnings << list; });
        // The context properties are set before loadData so the first evaluation of the bindings
        // already sees the view model and the palette.
        engine.rootContext()->setContextProperty("dictionaryModel", holder.viewModel.get());
        engine.rootContext()->setContextProperty("Colors", &palette);
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Wendle
            ApplicationWindow {
                width: 600; height: 500; visible: true
                PersonalDictionaryView { anchors.fill: parent; viewModel: dictionaryModel }
            })");
        ASSERT_EQ(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
    }

    // findChild searches recursively by objectName and returns nullptr when nothing matches.
    QObject* find(const char* name) const { return window->findChild<QObject*>(QString::fromLatin1(name)); }

    void expectNoWarnings() const
    {
        for (const QQmlError& warning : warnings)
            ADD_FAILURE() << warning.toString().toStdString();
    }
};

TEST_F(DictionaryViewTest, EmptyListShowsHintAndNoExportOrImport)
{
    load();
    ASSERT_NE(find("emptyLabel"), nullptr);
    EXPECT_TRUE(find("emptyLabel")->property("visible").toBool());
    EXPECT_FALSE(find("footer")->property("visible").toBool());
    expectNoWarnings();
}

TEST_F(DictionaryViewTest, RowsFooterAndSheetFollowTheViewModel)
{
    holder.dictionary.entries = {PersonalDictionaryEntry::create("Wendle", QStringList{"wendel"})};
    holder.viewModel->refresh();
    load();
    EXPECT_FALSE(find("emptyLabel")->property("visible").toBool());
    EXPECT_TRUE(find("footer")->property("visible").toBool());
    EXPECT_EQ(find("countLabel")->property("text").toString(), "1 words");
    EXPECT_EQ(find("wordRows")->property("count").toInt(), 1);

    // processEvents gives QML a turn to build the sheet the view model has just opened, before the
    // sheet's children are looked up.
    holder.viewModel->openEditSheet(holder.dictionary.entries[0].id.toString());
    QCoreApplication::processEvents();
    ASSERT_NE(find("sheetTitle"), nullptr);
    EXPECT_EQ(find("sheetTitle")->property("text").toString(), "Edit Word");
    EXPECT_EQ(find("wordField")->property("text").toString(), "Wendle");
    EXPECT_TRUE(find("aliasesField")->property("visible").toBool());

    // Clicking Save in the view saves through the view model.
    holder.viewModel->sheet()->setWord("Wendle App");
    // Invoking the clicked signal by name emits it as a real click would, so the save goes through
    // the view's own handler.
    QMetaObject::invokeMethod(find("saveButton"), "clicked");
    QCoreApplication::processEvents();
    EXPECT_EQ(holder.words(), QStringList{"Wendle App"});
    EXPECT_EQ(holder.viewModel->sheet(), nullptr);
    expectNoWarnings();
}

TEST_F(DictionaryViewTest, ColoursFollowTheAppearance)
{
    holder.dictionary.entries = {PersonalDictionaryEntry::create("Wendle")};
    holder.viewModel->refresh();
    // The palette is dark before load(), so the first binding picks the dark colour. Switching
    // afterwards checks that the binding follows the change.
    palette.setDark(true);
    load();
    QObject* count = find("countLabel");
    ASSERT_NE(count, nullptr);
    const auto shown = [&] { return count->property("color").value<QColor>().name(QColor::HexArgb); };
    EXPECT_EQ(shown(), WendleColors::color(WendleColors::Name::textTertiary, true).name(QColor::HexArgb));
    palette.setDark(false);
    EXPECT_EQ(shown(), WendleColors::color(WendleColors::Name::textTertiary, false).name(QColor::HexArgb));
    // The two colours differ, so the second check can only pass if the colour actually changed.
    EXPECT_NE(WendleColors::color(WendleColors::Name::textTertiary, true),
              WendleColors::color(WendleColors::Name::textTertiary, false));
    expectNoWarnings();
}

}  // namespace
