#pragma once

#include "engines/parakeet/ModelInstall.h"
#include "engines/parakeet/Sortformer.h"
#include "models/SpeechToolkit.h"

#include <memory>
#include <mutex>

// Who spoke when, with our engine's Sortformer: the 4-speaker checkpoint is
// fetched and converted like the recognisers, then a whole audio file is
// decoded and run through it in overlapping windows.
class LiveDiarizer : public SpeakerDiarizer {
public:
    // `install` names the checkpoint on the hub and the converted file.
    LiveDiarizer(wendle::parakeet::InstallRequest install, int threads);

    QCoro::Task<std::shared_ptr<SortformerModels>> fetchModels() override;
    void initialise(std::shared_ptr<SortformerModels> models) override;
    QList<DiarizedSpeaker> process(const QString& audioFilePath) override;
    void cleanup() override;

    // The speakers with speech in the activities, in the order they first
    // speak; logs when every one of the model's speakers is taken, as more
    // voices than that cannot be told apart.
    static QList<DiarizedSpeaker> speakersOf(const std::vector<std::vector<wendle::parakeet::SpeakerSegment>>& segments,
                                             double frameDuration);

private:
    wendle::parakeet::InstallRequest m_install;
    int m_threads;
    std::mutex m_mutex;
    std::shared_ptr<const wendle::parakeet::SortformerModel> m_model;
};
