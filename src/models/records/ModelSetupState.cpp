/*
 * Builds the download and failure variants of ModelSetupState from the private Kind constructor,
 * setting only the payload that case carries so every other field keeps its default (0 progress,
 * empty strings, false flags). The specialised failure factories start from failed() and add their
 * flags, and equality compares only the payload that belongs to the shared kind.
 */
#include "models/records/ModelSetupState.h"

ModelSetupState ModelSetupState::downloading(double progress)
{
    ModelSetupState state(Kind::downloading);
    state.m_progress = progress;
    return state;
}

ModelSetupState ModelSetupState::failed(const QString& message)
{
    ModelSetupState state(Kind::failed);
    state.m_message = message;
    return state;
}

ModelSetupState ModelSetupState::failedWithNoModelDownloaded(const QString& message, const QString& modelId)
{
    // Starts from failed() so the kind and message are set in one place; only the flag and id are
    // added here.
    ModelSetupState state = failed(message);
    state.m_noModelDownloaded = true;
    state.m_failedDownloadModelId = modelId;
    return state;
}

ModelSetupState ModelSetupState::failedForMissingKey(const QString& message)
{
    ModelSetupState state = failed(message);
    state.m_missingKey = true;
    return state;
}

ModelSetupState ModelSetupState::blockedByFile(const QString& path) const
{
    ModelSetupState state = *this;
    // Only a failure takes the path; any other kind comes back as an unchanged copy.
    if (m_kind == Kind::failed)
        state.m_blockingFile = path;
    return state;
}

bool operator==(const ModelSetupState& a, const ModelSetupState& b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case ModelSetupState::Kind::downloading:
        return a.m_progress == b.m_progress;  // NaN compares unequal, as wanted
    case ModelSetupState::Kind::failed:
        return a.m_message == b.m_message && a.m_noModelDownloaded == b.m_noModelDownloaded
               && a.m_missingKey == b.m_missingKey && a.m_failedDownloadModelId == b.m_failedDownloadModelId
               && a.m_blockingFile == b.m_blockingFile;
    // idle, loading and ready carry no payload, so equal kinds are enough.
    default:
        return true;
    }
}
