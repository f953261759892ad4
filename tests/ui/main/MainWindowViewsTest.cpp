// The main window's views over real state on the offscreen platform: every
// page of the window loads without a warning, the home page shows what the
// state holds, and a picture of it is kept for people to look at.
#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "shell/ShellViews.h"
#include "views/ThemePalette.h"
#include "research/ResearchJobService.h"
#include "api/ui/APIViews.h"
#include "research/ui/ResearchViews.h"
#include "../../app/ScriptedModelManager.h"
#include "../onboarding/ScriptedPermissionChecks.h"
#include "meetings/ui/MeetingsViews.h"
#include "notes/ui/NotesViews.h"
#include "support/WendleUserDriver.h"
#include "support/ui/ReviewPromptModel.h"
#include "support/ui/SupportViews.h"
#include "support/ui/WhatsNewViewModel.h"
#include "transcribe/FileTranscriptionService.h"
#include "transcribe/ui/TranscribeViews.h"
#include "ui/onboarding/CommandPaletteViews.h"
#include "ui/onboarding/OnboardingViews.h"
#include "ui/onboarding/PermissionBannerModel.h"
#include "StateFixture.h"
#include "support/TestSupport.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/HistoryViewModel.h"
#include "ui/main/HomeViewModel.h"
#include "ui/main/MainWindowNavigation.h"
#include "ui/settings/SettingsViews.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Imports the statically linked QML plugin so that the engine can resolve the Wendle module, which
// serves the MainWindowView.qml URL loaded in showMainWindow.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

// Messages kept by collect while it is the installed handler; the tests that install it clear the
// list first, because the list outlives each test.
QStringList collected;

// Qt calls this for every message while it is installed; debug and info messages are dropped so
// that only warnings, criticals and fatals count as failures.
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        collected << message;
}

// Every area's views are registered in the engine's root context here, before showMainWindow
// creates the window's view. The engine is declared last, so by C++ member order it is destroyed
// first, before the objects registered in its context.
class MainWindowViews : public StateFixture {
protected:
    MainWindowViews()
    {
        // Without this the window starts in the first-run flow rather than on the pages; the
        // hiding test lowers it again to get the flow back.
        state->setHasCompletedOnboarding(true);
        const QDateTime now = QDateTime::currentDateTime();
        // The loop runs from 40 down to 0, giving 41 entries; entry i is dated i times 7200
        // seconds (two hours) before now, so "Dictation number 0" is the newest.
        for (int i = 40; i >= 0; --i) {
            state->addTranscription(TranscriptionEntry{QUuid::createUuid(), QStringLiteral("Dictation number %1 about the plan").arg(i),
                                                       "whisper-tiny.en", now.addSecs(-i * 7200), 4.5, "en"});
        }
        state->setShowReviewPrompt(false);  // the tenth dictation asked for it; the picture shows the page
        // Built before registerShellViews, which is handed its raw pointer; the unique_ptr keeps
        // it alive for the fixture's lifetime.
        navigation = std::make_unique<MainWindowNavigation>(*state);
        registerShellViews(engine.rootContext(), &app, navigation.get(), &palette);
        research.registerIn(engine.rootContext());
        commandPalette = std::make_unique<CommandPaletteViews>(*state, CommandPaletteModel::AnalyticsCapture());
        commandPalette->registerIn(engine.rootContext());
        // The model getter returns the fixture's scripted manager, and each event name is appended
        // to onboardingEvents, which the hiding test polls for "onboarding_started" and
        // "onboarding_abandoned".
        onboarding = std::make_unique<OnboardingViews>(
            *state, permissions, [this] { return &models; },
            [this](const QString& event, const QVariantMap&) { onboardingEvents << event; }, "1.0.0");
        onboarding->registerIn(engine.rootContext());
        notes = std::make_unique<NotesViews>(*state, NotesPageServices{});
        notes->registerIn(engine.rootContext());
        // The token getter returns a future that is already ready with "test-token", the generator
        // always returns "new-token", and the remaining callbacks do nothing.
        api = std::make_unique<APIViews>(APIPageServices{&state->store(), nullptr, [] { return QtFuture::makeReadyFuture(QStringLiteral("test-token")); },
                                                         [] { return QStringLiteral("new-token"); }, [](const QString&) {},
                                                         [](const QUrl&) {}, {}, {}},
                                         false);
        api->registerIn(engine.rootContext());
        meetings = std::make_unique<MeetingsViews>(*state, MeetingsServices{});
        meetings->registerIn(engine.rootContext());
        settings = std::make_unique<SettingsViews>(*state, SettingsServices{});
        settings->registerIn(engine.rootContext());
        // The version given here, "0.1.0", is the one the What's New test expects to find stored
        // as last seen.
        support = std::make_unique<SupportViews>(*state, updateDriver, "0.1.0");
        support->registerIn(engine.rootContext());
        // The service is set up with the state before TranscribeViews takes a reference to it.
        transcriptions.setup(state.get());
        // The media probe is a coroutine that completes at once with an empty MediaMetadata.
        transcribe = std::make_unique<TranscribeViews>(
            *state, transcriptions, &models, [](QString) -> QCoro::Task<MediaMetadata> { co_return MediaMetadata{}; },
            TranscribeViewModel::AnalyticsCapture(), nullptr);
        transcribe->registerIn(engine.rootContext());
    }

    // The view of the main window in a window of its usual size.
    std::unique_ptr<QQuickWindow> showMainWindow()
    {
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/MainWindowView.qml"));
        auto* view = qobject_cast<QQuickItem*>(component.create());
        // EXPECT rather than ASSERT because this function returns a value. When creation fails, an
        // empty window is still returned and root stays null, so pageViewModel and presentedSheet
        // then find nothing.
        EXPECT_TRUE(view) << component.errorString().toStdString();
        auto window = std::make_unique<QQuickWindow>();
        window->resize(1060, 680);
        if (view) {
            // root is a QPointer, so it reads null once the view has been deleted.
            root = view;
            view->setParentItem(window->contentItem());
            view->setSize(QSizeF(1060, 680));
            // setParentItem sets only the visual parent and does not make the window own the view,
            // so this connection deletes the view when the window goes away.
            QObject::connect(window.get(), &QObject::destroyed, view, &QObject::deleteLater);
        }
        window->show();
        return window;
    }

    // The window argument is unused. The search runs recursively over root's QObject descendants
    // and returns the first object of type T, or nullptr when there is none or root is gone; tests
    // poll it with waitUntil until a page's view model exists.
    template <typename T>
    T* pageViewModel(QQuickWindow& window) const
    {
        Q_UNUSED(window);
        const auto found = root ? root->findChildren<T*>() : QList<T*>();
        return found.isEmpty() ? nullptr : found.first();
    }

    std::unique_ptr<MainWindowNavigation> navigation;
    QPointer<QQuickItem> root;
    ThemePalette palette;
    ResearchViews research{[] { return std::unique_ptr<ResearchJobService>(); }};
    // Shared with the onboarding views; its checks counter is read by the hiding test.
    std::shared_ptr<ScriptedPermissionChecks> permissions = std::make_shared<ScriptedPermissionChecks>();
    // Handed by address to the onboarding and transcribe views.
    wendle::test::ScriptedModelManager models;
    std::unique_ptr<CommandPaletteViews> commandPalette;
    std::unique_ptr<OnboardingViews> onboarding;
    QStringList onboardingEvents;
    // Whether a visible item of the window shows this text; sheets live in
    // the window's overlay.
    static bool showsText(QQuickWindow& window, const QString& needle)
    {
        // A std::function is used so the lambda can call itself. A hidden item ends the search for
        // its whole subtree, and only an exact match of the "text" property counts.
        std::function<bool(QQuickItem*)> search = [&](QQuickItem* item) {
            if (!item->isVisible())
                return false;
            if (item->property("text").toString() == needle)
                return true;
            const auto children = item->childItems();
            return std::any_of(children.begin(), children.end(), search);
        };
        return search(window.contentItem());
    }

    // The sheet presenting a model of this type, and that model.
    template <typename Model>
    std::pair<QObject*, Model*> presentedSheet() const
    {
        // Every call scans root's descendants again, so after a sheet is reopened it returns the
        // newly presented model. A popup counts only if its "model" property casts to Model;
        // otherwise the pair of nulls is returned.
        for (QObject* object : root ? root->findChildren<QObject*>() : QList<QObject*>()) {
            if (!object->inherits("QQuickPopup"))
                continue;
            if (auto* model = qobject_cast<Model*>(object->property("model").value<QObject*>()))
                return {object, model};
        }
        return {nullptr, nullptr};
    }

    std::unique_ptr<NotesViews> notes;
    std::unique_ptr<APIViews> api;
    std::unique_ptr<MeetingsViews> meetings;
    std::unique_ptr<SettingsViews> settings;
    WendleUserDriver updateDriver{WendleUserDriver::Hooks{}};
    std::unique_ptr<SupportViews> support;
    FileTranscriptionService transcriptions{FileTranscriptionDependencies{}};
    std::unique_ptr<TranscribeViews> transcribe;
    QObject app;
    QQmlEngine engine;
};

TEST_F(MainWindowViews, EveryPageLoadsWithoutWarnings)
{
    collected.clear();
    // The previous handler is kept so that it can be put back afterwards, because the handler is
    // process-wide.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        // The window lives in its own scope, so warnings raised while it is torn down are still
        // collected before the handler is restored.
        auto window = showMainWindow();
        for (const QString& page : navigation->pages()) {
            SCOPED_TRACE(page.toStdString());
            navigation->setCurrentPage(page);
            // A predicate that is never true makes waitUntil a fixed 100 ms wait so the page can
            // load; the result is ignored.
            wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
        }
        navigation->setCurrentPage("home");
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    }
    qInstallMessageHandler(previous);
    // On failure, every collected message is printed, one per line.
    EXPECT_TRUE(collected.isEmpty()) << collected.join('\n').toStdString();
}

TEST_F(MainWindowViews, HomeShowsTheStateAndIsPictured)
{
    auto window = showMainWindow();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return pageViewModel<HomeViewModel>(*window) != nullptr; }));
    HomeViewModel* home = pageViewModel<HomeViewModel>(*window);
    // Only five of the 41 dictations are expected among the recent rows.
    EXPECT_EQ(home->recentRows().size(), 5);
    // The first recent row is the newest entry, number 0, dated now.
    EXPECT_EQ(home->recentRows().first().toMap().value("text"), "Dictation number 0 about the plan");
    // Each text, such as "Dictation number 0 about the plan", has six words, so 41 entries give
    // 246.
    EXPECT_EQ(home->wordsValue(), QString::number(41 * 6));

    // A page change drops the home page's view model with the page.
    QPointer<HomeViewModel> dropped(home);
    navigation->setCurrentPage("history");
    ASSERT_TRUE(wendle::test::waitUntil([&] { return dropped.isNull(); }));
    ASSERT_TRUE(wendle::test::waitUntil([&] { return pageViewModel<HistoryViewModel>(*window) != nullptr; }));
    // The expected count covers the 41 entries, which reach back 80 hours.
    EXPECT_EQ(pageViewModel<HistoryViewModel>(*window)->rows().visibleGroupCount(), 3);

    navigation->setCurrentPage("home");
    ASSERT_TRUE(wendle::test::waitUntil([&] { return pageViewModel<HomeViewModel>(*window) != nullptr; }));
    // A fixed 200 ms wait before the grab lets the reloaded home page draw.
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    const QImage picture = window->grabWindow();
    ASSERT_FALSE(picture.isNull());
    // WENDLE_ARTEFACT_DIR is a compile-time definition; mkpath creates the directory if it is
    // missing, and a failed save fails the test.
    const QString artefacts = QDir(QStringLiteral(WENDLE_ARTEFACT_DIR)).absolutePath();
    QDir().mkpath(artefacts);
    EXPECT_TRUE(picture.save(QDir(artefacts).filePath("home-page.png")));
}

// The review prompt, "What's New" and the update toast are the support
// area's own views, presented from the state's flags, each with a fresh model.
TEST_F(MainWindowViews, SheetsAndTheToastAreTheSupportViews)
{
    collected.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    auto window = showMainWindow();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return pageViewModel<HomeViewModel>(*window) != nullptr; }));

    // Raising the flag is what should present the review sheet.
    state->setShowReviewPrompt(true);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return showsText(*window, "Enjoying Wendle?"); }));
    auto [reviewSheet, prompt] = presentedSheet<ReviewPromptModel>();
    ASSERT_TRUE(prompt);
    // A rating of four stars is chosen before dismissing; the re-presented prompt must show 0,
    // which proves the model is fresh.
    prompt->chooseStar(4);
    prompt->notNow();
    // Dismissing lowers the flag and stores the date on which the prompt was shown.
    EXPECT_FALSE(state->showReviewPrompt());
    EXPECT_TRUE(state->lastReviewPromptDate());
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !showsText(*window, "Enjoying Wendle?"); }));

    // Presented again: a fresh prompt. Closed from outside (Escape, a click
    // beside it): the flag goes down, so the next request presents it again.
    state->setLastReviewPromptDate(std::nullopt);
    state->setShowReviewPrompt(true);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return presentedSheet<ReviewPromptModel>().second != nullptr; }));
    EXPECT_EQ(presentedSheet<ReviewPromptModel>().second->rating(), 0);
    // Calling the popup's own close imitates a dismissal from outside the prompt's buttons.
    QMetaObject::invokeMethod(presentedSheet<ReviewPromptModel>().first, "close");
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !state->showReviewPrompt(); }));
    EXPECT_TRUE(state->lastReviewPromptDate());

    // "What's New" for the running version (0.1.0 has release notes).
    state->setLastSeenWhatsNewVersion(std::nullopt);
    state->setShowWhatsNew(true);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return showsText(*window, "What's New in Wendle"); }));
    WhatsNewViewModel* notes = presentedSheet<WhatsNewViewModel>().second;
    ASSERT_TRUE(notes);
    notes->continuePressed();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !showsText(*window, "What's New in Wendle"); }));
    EXPECT_FALSE(state->showWhatsNew());
    EXPECT_EQ(state->lastSeenWhatsNewVersion(), QString("0.1.0"));

    // The toast shows while there is an update status, and goes with it.
    EXPECT_FALSE(showsText(*window, "Update Available"));
    // The toast is expected to name the version taken from the Available status.
    state->setUpdateStatus({UpdateStatus::Available{"2.1"}});
    EXPECT_TRUE(wendle::test::waitUntil([&] { return showsText(*window, "Wendle 2.1 is ready to install"); }));
    state->setUpdateStatus({UpdateStatus::None{}});
    EXPECT_TRUE(wendle::test::waitUntil([&] { return !showsText(*window, "Update Available"); }));
    // The handler is restored while the window still exists, so only the warnings up to this point
    // are checked.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(collected.isEmpty()) << collected.join('\n').toStdString();
}

}  // namespace

namespace {

// Hiding the window to the tray ends a first-run flow (it counts as left) and
// stops the permission banner's checks; showing the window again starts a
// new flow from its first step.
TEST_F(MainWindowViews, HidingTheWindowEndsTheFlowAndTheBannersChecks)
{
    // With onboarding unfinished, the window shows the first-run flow.
    state->setHasCompletedOnboarding(false);
    auto window = showMainWindow();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return onboardingEvents.contains("onboarding_started"); }));
    // The number of checks made before the wait; a 300 ms wait may add at most one more while the
    // flow shows.
    const int checksDuringFlow = permissions->checks;
    wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_LE(permissions->checks - checksDuringFlow, 1) << "the banner does not check during the flow";

    window->hide();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return onboardingEvents.contains("onboarding_abandoned"); }));
    // The list is cleared so the check on first() sees only the events that follow showing the
    // window again.
    onboardingEvents.clear();
    window->show();
    ASSERT_TRUE(wendle::test::waitUntil([&] { return onboardingEvents.contains("onboarding_started"); }));
    EXPECT_EQ(onboardingEvents.first(), "onboarding_started");

    // The pages: the banner watches while something is missing, and stops
    // when the window goes to the tray.
    state->setHasCompletedOnboarding(true);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return navigation->showsMainLayout(); }));
    const auto banners = root->findChildren<QQuickItem*>();
    QObject* banner = nullptr;
    // Every item is checked and the last one whose model is a PermissionBannerModel is kept.
    for (QQuickItem* item : banners) {
        if (QObject* model = item->property("model").value<QObject*>(); model && model->inherits("PermissionBannerModel"))
            banner = model;
    }
    ASSERT_NE(banner, nullptr);
    auto* bannerModel = qobject_cast<PermissionBannerModel*>(banner);
    ASSERT_TRUE(wendle::test::waitUntil([&] { return bannerModel->isWatching(); }));
    window->hide();
    // This is read at once, with no wait: hiding is expected to stop the watching synchronously,
    // while restarting it may take time.
    EXPECT_FALSE(bannerModel->isWatching());
    window->show();
    EXPECT_TRUE(wendle::test::waitUntil([&] { return bannerModel->isWatching(); }));
}

}  // namespace
