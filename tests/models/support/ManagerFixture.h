#pragma once

#include "models/ModelManager.h"
#include "models/support/ScriptedEngines.h"
#include "models/support/ScriptedToolkit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace wendle::test {

// A model manager over scripted engines, a map for the defaults store and a
// list for analytics.
class ManagerFixture : public ::testing::Test {
protected:
    ManagerFixture();

    ModelManager& manager() { return *m_manager; }
    void rebuildManager();

    // A folder that exists, as a downloaded model's would.
    QString modelFolder(const QString& name);
    // Loads a scripted Whisper model for the id and returns it.
    std::shared_ptr<ScriptedWhisperModel> loadWhisper(const QString& id = QStringLiteral("whisper-small.en"),
                                                      ScriptedWhisperModel::Script script = {});
    void loadCloud(const QString& id, CloudTranscriptionProvider provider);
    void loadParakeet(const QString& id = QStringLiteral("parakeet-tdt-0.6b-v2"));

    std::shared_ptr<ScriptedWhisperBackend> whisper = std::make_shared<ScriptedWhisperBackend>();
    std::shared_ptr<ScriptedToolkit> toolkit = std::make_shared<ScriptedToolkit>();
    std::shared_ptr<ScriptedCloud> cloud = std::make_shared<ScriptedCloud>();
    MemorySettings settings;
    CapturedEvents analytics;
    QTemporaryDir folders;
    ModelManagerTiming timing = fastTiming();

private:
    std::unique_ptr<ModelManager> m_manager;
};

}  // namespace wendle::test
