/*
 * Loads the app's QML views from the Wendle module through a QQmlEngine whose root context holds
 * the shared views, the command palette views and the onboarding views, all built over a fresh
 * AppState, scripted permission checks and a scripted model manager. Warnings are caught by
 * swapping in a message handler while a view is created and putting the previous one back
 * afterwards. The tests check that the views create without warnings, that the onboarding flow
 * steps through to the last step, that each step's title is centred and its forward button inside
 * a 1060x680 window, and that keys typed into a shown window drive the palette.
 */
#include "../../app/ScriptedModelManager.h"
#include "PaletteRecords.h"
#include "ScriptedPermissionChecks.h"
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "views/SharedViews.h"
#include "views/ThemePalette.h"
#include "support/TestSupport.h"
#include "ui/onboarding/CommandPaletteViews.h"
#include "ui/onboarding/OnboardingViews.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Brings in the statically linked Wendle QML module, so the qrc:/qt/qml/Wendle/ URLs below
// resolve.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

using namespace palette_records;
using wendle::test::waitUntil;

namespace {

// File-scope because a Qt message handler is a plain function that cannot capture test state.
QStringList warnings;

// Everything but debug and info messages counts, so warnings, criticals and fatals all fail the
// tests.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

class OnboardingViewsTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the onboarding and palette view objects go before
    // the engine whose context names them, and the engine goes before the palette and state its
    // bindings read.
    void SetUp() override
    {
        const QString root = wendle::test::scratchDir();
        store = std::make_unique<DefaultsStore>(QDir(root).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        options.documentsDirectory = QDir(root).filePath("Documents");
        state = std::make_unique<AppState>(std::move(options));
        registerSharedViews(engine.rootContext(), &palette);
        // Both view models report through callbacks that keep only event names.
        views = std::make_unique<CommandPaletteViews>(*state, [this](const QString& e, const QVariantMap&) {
            events << e;
        });
        views->registerIn(engine.rootContext());
        onboarding = std::make_unique<OnboardingViews>(
            *state, sharedPermissions, [this] { return &models; },
            [this](const QString& e, const QVariantMap&) { events << e; }, "1.0.0");
        onboarding->registerIn(engine.rootContext());
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> state;
    ThemePalette palette;
    QQmlEngine engine;
    std::unique_ptr<CommandPaletteViews> views;
    std::shared_ptr<ScriptedPermissionChecks> sharedPermissions = std::make_shared<ScriptedPermissionChecks>();
    ScriptedPermissionChecks& permissions = *sharedPermissions;
    wendle::test::ScriptedModelManager models;
    std::unique_ptr<OnboardingViews> onboarding;
    QStringList events;
};

TEST_F(OnboardingViewsTest, ViewsLoadWithoutWarnings)
{
    state->setNotes({note("A note", "with text")});
    for (const char* file : {"CommandPaletteSheet", "CommandPaletteSearchPill", "OnboardingView",
                             "PermissionStepCard", "PermissionBanner"}) {
        SCOPED_TRACE(file);
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        // Each file is created with a fresh warning list and its own handler swap, so a warning is
        // traced to the file that caused it.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/%1.qml").arg(file)));
        std::unique_ptr<QObject> view(component.create());
        // A 50 ms pause lets bindings and deferred work run, so warnings raised after create()
        // returns are still collected.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        qInstallMessageHandler(previous);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
}

TEST_F(OnboardingViewsTest, TheFlowShowsEveryStepWithoutWarnings)
{
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/OnboardingView.qml")));
    std::unique_ptr<QObject> view(component.create());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QObject* flow = view->property("flow").value<QObject*>();
    ASSERT_NE(flow, nullptr);
    // Three presses of next must bring currentStep from 0 to 1, 2 and 3, with a short pause after
    // each for the view to follow.
    for (int step = 1; step <= 3; ++step) {
        QMetaObject::invokeMethod(flow, "next");
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_EQ(flow->property("currentStep").toInt(), step);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(events.first(), "onboarding_started");
}

// The items under `root` that are drawn, whose `property` reads `value`.
QList<QQuickItem*> shownItemsWith(QQuickItem* root, const char* property, const QString& value)
{
    QList<QQuickItem*> found;
    if (!root->isVisible() || qFuzzyIsNull(root->opacity()))
        return found;
    if (root->property(property).toString() == value)
        found << root;
    for (QQuickItem* child : root->childItems())
        found << shownItemsWith(child, property, value);
    return found;
}

// Each step, in a window of the main window's size, shows its content
// centred and its navigation inside the window.
TEST_F(OnboardingViewsTest, EveryStepFitsTheWindowWithItsContentCentred)
{
    // A model is ready, so the last step is the plain "all set".
    state->setLoadedModelId(QString("whisper-small.en"));
    QQuickWindow window;
    window.resize(1060, 680);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/OnboardingView.qml")));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    view->setParentItem(window.contentItem());
    view->setSize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QObject* flow = view->property("flow").value<QObject*>();
    ASSERT_NE(flow, nullptr);
    // Waiting for the first permission reading keeps the step cards from changing while they are
    // measured.
    ASSERT_TRUE(waitUntil([&] { return flow->property("permissionsKnown").toBool(); }));

    struct Step {
        const char* title;
        const char* forward;
    };
    const QList<Step> steps{{"Microphone Access", "Next"}, {"Accessibility", "Next"},
                            {"Download a Model", "Next"}, {"You're All Set!", "Get Started"}};
    for (int index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE(steps[index].title);
        // The first step is measured as shown, and each later one after one press of next.
        if (index > 0)
            QMetaObject::invokeMethod(flow, "next");
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        const QRectF bounds(QPointF(0, 0), window.size());
        const QList<QQuickItem*> titles = shownItemsWith(view.get(), "text", steps[index].title);
        ASSERT_EQ(titles.size(), 1);
        const QRectF title = titles.first()->mapRectToScene(titles.first()->boundingRect());
        // The title's centre must be within 2 px of the window's, 530 for a 1060-wide window.
        EXPECT_NEAR(title.center().x(), bounds.center().x(), 2.0) << "title at " << title.x() << "," << title.y();
        const QList<QQuickItem*> buttons = shownItemsWith(view.get(), "label", steps[index].forward);
        ASSERT_EQ(buttons.size(), 1);
        const QRectF button = buttons.first()->mapRectToScene(buttons.first()->boundingRect());
        // The whole button rectangle, in scene coordinates, must lie inside the window.
        EXPECT_TRUE(bounds.contains(button)) << "button at " << button.x() << "," << button.y() << " size "
                                             << button.width() << "x" << button.height();
    }
}

// Keys typed into a real window on the X server reach the palette.
TEST_F(OnboardingViewsTest, ArrowsReturnAndEscapeInARealWindow)
{
    const NoteEntry first = note("Alpha plan", "", 2);
    const NoteEntry second = note("Alpha notes", "", 1);
    state->setNotes({first, second});
    state->setShowCommandPalette(true);

    QQuickWindow window;
    window.resize(640, 520);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Wendle/CommandPaletteSheet.qml")));
    std::unique_ptr<QQuickItem> sheet(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(sheet) << component.errorString().toStdString();
    sheet->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.requestActivate();
    // Key clicks reach the sheet only once the window is active.
    ASSERT_TRUE(waitUntil([&] { return window.isActive(); }));
    QObject* model = sheet->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);

    // Typing "alpha" matches both notes, and the first in the palette's order is selected.
    for (const char key : std::string("alpha"))
        QTest::keyClick(&window, key);
    ASSERT_TRUE(waitUntil([&] { return model->property("query").toString() == "alpha"; }));
    EXPECT_EQ(model->property("selectedId").toString(), first.id.toString(QUuid::WithoutBraces));
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(model->property("selectedId").toString(), second.id.toString(QUuid::WithoutBraces));
    // Return activates the selected second note: the palette closes, the note becomes active, the
    // app is told to go to notes, and one event is reported.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !state->showCommandPalette(); }));
    EXPECT_EQ(state->activeNoteId(), second.id);
    EXPECT_TRUE(state->shouldNavigateToNotes());
    EXPECT_EQ(events, QStringList{"command_palette_result_activated"});

    state->setShowCommandPalette(true);
    // Escape only closes the palette, so the event list still holds just the earlier activation.
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state->showCommandPalette(); }));
    EXPECT_EQ(events.size(), 1) << "Escape sends nothing";
}

}  // namespace
