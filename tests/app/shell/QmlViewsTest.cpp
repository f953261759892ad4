#include "app/AppState.h"
#include "app/DefaultsStore.h"
#include "app/shell/ShellViews.h"
#include "app/shell/views/ThemePalette.h"
#include "app/shell/views/UserFacingErrorPresenter.h"
#include "research/ui/ResearchViews.h"
#include "support/TestSupport.h"
#include "textproc/ui/PersonalDictionaryViewModel.h"
#include "ui/main/MainWindowNavigation.h"
#include "ui/onboarding/CommandPaletteViews.h"
#include "ui/onboarding/OnboardingViews.h"
#include "../../ui/onboarding/ScriptedPermissionChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(WendlePlugin)

namespace {

QStringList collectedWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        collectedWarnings << message;
}

// Every view of the module, with what it needs to show real content: the
// app's context objects for all, and for some views their properties.
class QmlViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<DefaultsStore>(QDir(wendle::test::scratchDir()).filePath("defaults.sqlite"));
        AppState::Options options;
        options.store = store.get();
        appState = std::make_unique<AppState>(std::move(options));
        navigation = std::make_unique<MainWindowNavigation>(*appState);
        registerShellViews(engine.rootContext(), &app, navigation.get(), &palette);
        research.registerIn(engine.rootContext());
        commandPalette = std::make_unique<CommandPaletteViews>(*appState, CommandPaletteModel::AnalyticsCapture());
        commandPalette->registerIn(engine.rootContext());
        onboarding = std::make_unique<OnboardingViews>(
            *appState, permissions, [] { return nullptr; }, OnboardingFlowModel::AnalyticsCapture(), "1.0.0");
        onboarding->registerIn(engine.rootContext());

        presenter = std::make_unique<UserFacingErrorPresenter>(appState.get());
        UserFacingError error;
        error.title = "Summary Failed";
        error.message = "The provider did not answer.";
        error.action = FixAction::openURL("https://example.com");
        error.secondaryAction = FixAction::openAISettings();
        error.telemetryCode = "test";
        presenter->setError(error);
        presenter->setRetry([] {});
        presenter->setAlertPresented(true);

        dictionary.entries.append(
            PersonalDictionaryEntry::create(QStringLiteral("Wendle"), QStringList{QStringLiteral("wendel")}));
        dictionaryView = std::make_unique<PersonalDictionaryViewModel>(PersonalDictionarySource{
            [this] { return dictionary; },
            [this](const std::function<void(PersonalDictionary&)>& change) { change(dictionary); },
        });
        dictionaryView->openAddSheet();
    }

    // The properties a view is created with, by file; views not listed need none.
    QVariantMap propertiesFor(const QString& file) const
    {
        const auto object = [](QObject* o) { return QVariant::fromValue(o); };
        if (file.startsWith("UserFacing"))
            return {{"presenter", object(presenter.get())}};
        if (file == "SelectableMarkdownView.qml")
            return {{"markdown", "# Title\n\n> Gist\n\n## Notes\n- **bold** and `code`\n1. [link](https://a.b)"}};
        if (file == "PersonalDictionaryView.qml")
            return {{"viewModel", object(dictionaryView.get())}};
        if (file == "DictionaryEntrySheet.qml")
            return {{"sheet", object(dictionaryView->sheet())}, {"colors", dictionaryView->colors()}};
        return {};
    }

    std::unique_ptr<DefaultsStore> store;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<MainWindowNavigation> navigation;
    std::unique_ptr<UserFacingErrorPresenter> presenter;
    PersonalDictionary dictionary;
    std::unique_ptr<PersonalDictionaryViewModel> dictionaryView;
    ThemePalette palette;
    ResearchViews research{[] { return std::unique_ptr<ResearchJobService>(); }};
    std::unique_ptr<CommandPaletteViews> commandPalette;
    ScriptedPermissionChecks permissions;
    std::unique_ptr<OnboardingViews> onboarding;
    QObject app;
    QQmlEngine engine;
};

TEST_F(QmlViewsTest, EveryViewLoadsWithoutAWarning)
{
    const QStringList files = QString::fromUtf8(WENDLE_QML_FILES).split('|', Qt::SkipEmptyParts);
    ASSERT_FALSE(files.isEmpty());
    QStringList engineWarnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors)
            engineWarnings << e.toString();
    });

    for (const QString& path : files) {
        const QString file = QFileInfo(path).fileName();
        SCOPED_TRACE(file.toStdString());
        collectedWarnings.clear();
        engineWarnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);

        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Wendle/" + file));
        std::unique_ptr<QObject> view(component.createWithInitialProperties(propertiesFor(file)));
        // Let bindings, layouts and deferred work settle before judging.
        wendle::test::waitUntil([] { return false; }, std::chrono::milliseconds(50));

        qInstallMessageHandler(previous);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        EXPECT_TRUE(collectedWarnings.isEmpty()) << collectedWarnings.join('\n').toStdString();
        EXPECT_TRUE(engineWarnings.isEmpty()) << engineWarnings.join('\n').toStdString();
    }
}

}  // namespace
