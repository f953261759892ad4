// Every view of this area loads offscreen, over a real view model, without a
// warning; the feedback page's log review holds the window while it shows.

#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "views/SharedViews.h"
#include "views/ThemePalette.h"
#include "support/TestSupport.h"
#include "support/WhatsNew.h"
#include "support/ui/FeedbackPageModel.h"
#include "support/ui/ReviewPromptModel.h"
#include "support/ui/UpdateToastModel.h"
#include "support/ui/WhatsNewViewModel.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

// The static QML plugin is imported so the qrc:/qt/qml/Wendle/ files can be loaded.
Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

// Filled by collect and cleared before each view loads.
QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Anything above debug and info, from warnings to fatal, counts as a warning.
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

TEST(SupportViews, EachViewLoadsWithItsModelWithoutWarnings)
{
    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    // A download in progress makes the toast visible with a percentage to bind.
    state.setUpdateStatus({UpdateStatus::Downloading{0.5}});

    FeedbackPageModel::Options feedbackOptions;
    // The log reader returns a fixed line, so no real log is read.
    feedbackOptions.readLog = [] { return std::optional<QString>("line"); };
    FeedbackPageModel feedback(feedbackOptions);
    feedback.setCategory(int(FeedbackCategory::bugReport));
    UpdateToastModel toast(&state, {});
    WhatsNewViewModel whatsNew(*WhatsNew::release("0.1.0"), {});
    ReviewPromptModel review;
    review.chooseStar(4);

    ThemePalette palette;
    QQmlEngine engine;
    registerSharedViews(engine.rootContext(), &palette);
    QStringList engineWarnings;
    // QML errors arrive through this signal, not the message handler, so they are gathered
    // separately.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors)
            engineWarnings << e.toString();
    });

    // The feedback page and the log consent sheet share one feedback model.
    const std::pair<const char*, QObject*> views[] = {
        {"FeedbackPage.qml", &feedback}, {"LogConsentSheet.qml", &feedback}, {"UpdateToast.qml", &toast},
        {"WhatsNewSheet.qml", &whatsNew}, {"ReviewPromptSheet.qml", &review},
    };
    for (const auto& [file, model] : views) {
        SCOPED_TRACE(file);
        warnings.clear();
        engineWarnings.clear();
        // The handler covers only loading and the state change; the previous one is restored
        // before any ASSERT, which could return and leave it installed.
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QQmlComponent component(&engine, QUrl(QString("qrc:/qt/qml/Wendle/") + file));
        std::unique_ptr<QObject> view(component.createWithInitialProperties({{"model", QVariant::fromValue(model)}}));
        // The predicate never holds, so this only runs the event loop for 50 ms, letting bindings
        // and deferred work happen.
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        // The states a view changes through while shown.
        review.submit();
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(20));
        qInstallMessageHandler(previous);
        ASSERT_TRUE(view) << component.errorString().toStdString();
        EXPECT_EQ(view->property("model").value<QObject*>(), model);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        EXPECT_TRUE(engineWarnings.isEmpty()) << engineWarnings.join('\n').toStdString();
    }
}

// The first item under `root` (the window's overlay included) for which `match` holds.
QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& match)
{
    // The search is depth-first, checking an item before its children and returning the first
    // match.
    if (match(root))
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, match))
            return found;
    }
    return nullptr;
}

void typeInto(QQuickWindow& window, const char* text)
{
    // Each character is sent as one key click, so the text must be plain characters.
    for (const char* c = text; *c; ++c)
        QTest::keyClick(&window, *c);
}

QPoint centreOf(const QQuickItem* item)
{
    // The item's centre is mapped into the window's scene coordinates.
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

TEST(SupportViews, TheLogReviewHoldsTheFormUntilAChoiceAndEscapeCancels)
{
    // A build with a feedback address shows the form; nothing is sent here.
    qputenv("WENDLE_FEEDBACK_URL", "http://127.0.0.1:9/hook");
    FeedbackPageModel::Options options;
    options.readLog = [] { return std::optional<QString>("[10:00] started"); };
    FeedbackPageModel feedback(options);
    feedback.setCategory(int(FeedbackCategory::bugReport));
    // Attaching the log makes submitting open the log review first.
    feedback.setAttachLog(true);
    feedback.setEmail("ann@example.com");

    ThemePalette palette;
    QQmlEngine engine;
    registerSharedViews(engine.rootContext(), &palette);
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/FeedbackPage.qml"));
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(&feedback)}}));
    auto* page = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(640, 720);
    // The page is parented into a real window and sized to fill it, so clicks and key presses
    // reach it.
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(640, 720));
    window.show();
    window.requestActivate();
    // The window must be active before key clicks are delivered to it.
    ASSERT_TRUE(wendle::test::waitUntil([&] { return window.isActive(); }));

    QObject* review = page->findChild<QObject*>("logConsentPopup");
    ASSERT_TRUE(review);
    QQuickItem* editor = findItem(page, [](QQuickItem* item) { return item->objectName() == "feedbackEditor"; });
    ASSERT_TRUE(editor);
    // A point of the editor beside the review, where nothing of the review lies.
    const QPoint besideTheReview = editor->mapToScene(QPointF(8, editor->height() / 2)).toPoint();
    // The click focuses the editor at a point the review will not cover later.
    QTest::mouseClick(&window, Qt::LeftButton, {}, besideTheReview);
    typeInto(window, "Crash");
    ASSERT_EQ(feedback.feedbackText(), "Crash") << "the editor takes typing while nothing covers it";

    const struct {
        const char* name;
        std::function<void()> leave;
    } ways[] = {
        {"Escape", [&] { QTest::keyClick(&window, Qt::Key_Escape); }},
        {"Cancel", [&] {
             // Only visible items are searched, so a hidden item with the text Cancel is not
             // picked.
             QQuickItem* cancel = findItem(window.contentItem(), [](QQuickItem* item) {
                 return item->isVisible() && item->property("text").toString() == "Cancel";
             });
             ASSERT_TRUE(cancel);
             QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(cancel));
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // With a log attached, submitting opens the review and waits for consent.
        feedback.submitFeedback();
        ASSERT_TRUE(wendle::test::waitUntil([&] { return review->property("opened").toBool(); }));
        ASSERT_TRUE(feedback.hasPendingConsent());

        // Neither typing nor a click reaches the form behind the review.
        typeInto(window, " typed");
        QTest::mouseClick(&window, Qt::LeftButton, {}, besideTheReview);
        typeInto(window, " clicked");
        EXPECT_EQ(feedback.feedbackText(), "Crash");
        EXPECT_TRUE(feedback.hasPendingConsent());

        way.leave();
        // The sheet reports its end once its closing has run.
        EXPECT_TRUE(wendle::test::waitUntil([&] { return !feedback.hasPendingConsent(); }))
            << "the review is dismissed";
        EXPECT_EQ(feedback.state(), FeedbackPageModel::State::idle) << "nothing is sent";
        // The loop waits for the review to hide so the next pass opens it afresh.
        ASSERT_TRUE(wendle::test::waitUntil([&] { return !review->property("visible").toBool(); }));
    }
}

}  // namespace
