// Every view of this area loads offscreen, over a real view model, without a
// warning.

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
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

TEST(SupportViews, EachViewLoadsWithItsModelWithoutWarnings)
{
    DefaultsStore store(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
    AppState::Options options;
    options.store = &store;
    AppState state(std::move(options));
    state.setUpdateStatus({UpdateStatus::Downloading{0.5}});

    FeedbackPageModel::Options feedbackOptions;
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
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors)
            engineWarnings << e.toString();
    });

    const std::pair<const char*, QObject*> views[] = {
        {"FeedbackPage.qml", &feedback}, {"LogConsentSheet.qml", &feedback}, {"UpdateToast.qml", &toast},
        {"WhatsNewSheet.qml", &whatsNew}, {"ReviewPromptSheet.qml", &review},
    };
    for (const auto& [file, model] : views) {
        SCOPED_TRACE(file);
        warnings.clear();
        engineWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QQmlComponent component(&engine, QUrl(QString("qrc:/qt/qml/Wendle/") + file));
        std::unique_ptr<QObject> view(component.createWithInitialProperties({{"model", QVariant::fromValue(model)}}));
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

}  // namespace
