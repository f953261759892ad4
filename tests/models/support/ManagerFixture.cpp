/*
 * Builds a ModelManager over the fixture's scripted Whisper, toolkit and cloud backends, its
 * in-memory settings, captured analytics and fast timing. The load helpers arrange what a backend
 * should return, then await loadModel and expect no error.
 */
#include "models/support/ManagerFixture.h"

#include "models/LanguageSupport.h"

namespace wendle::test {

ManagerFixture::ManagerFixture() { rebuildManager(); }

// The dependencies hold the fixture's own shared backends, so scripted state and queued outcomes
// survive a rebuild. Assigning m_manager destroys the previous manager.
void ManagerFixture::rebuildManager()
{
    ModelManagerDependencies deps;
    deps.whisper = whisper;
    deps.toolkit = toolkit;
    deps.cloud = cloud;
    deps.settings = settings.access();
    deps.analytics = analytics.sink();
    deps.recogniserCode = LanguageSupport::recogniserCode;
    deps.timing = timing;
    m_manager = std::make_unique<ModelManager>(std::move(deps));
}

// mkpath creates the folder inside the temporary directory and succeeds if it already exists, so
// repeated calls for one name return the same usable path.
QString ManagerFixture::modelFolder(const QString& name)
{
    const QString path = QDir(folders.path()).filePath(name);
    QDir().mkpath(path);
    return path;
}

std::shared_ptr<ScriptedWhisperModel> ManagerFixture::loadWhisper(const QString& id, ScriptedWhisperModel::Script script)
{
    // The outcome must be queued on the backend before loadModel runs, so the load consumes it.
    auto model = std::make_shared<ScriptedWhisperModel>(std::move(script), modelFolder(id));
    whisper->outcomes.push_back({model, std::nullopt});
    const auto outcome = finish(manager().loadModel(id));
    EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
    return model;
}

void ManagerFixture::loadCloud(const QString& id, CloudTranscriptionProvider provider)
{
    // The provider's key is registered before loading.
    cloud->keys.insert(provider);
    const auto outcome = finish(manager().loadModel(id));
    EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
}

void ManagerFixture::loadParakeet(const QString& id)
{
    const auto outcome = finish(manager().loadModel(id));
    EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
}

}  // namespace wendle::test
