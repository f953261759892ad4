#pragma once

#include "cloud/CancellationToken.h"
#include "meetings/MeetingPipelineService.h"

#include <memory>

// One pipeline run or re-summarize: replaced runs are cancelled through the
// token and end at their next check without touching the record.
struct MeetingPipelineService::Run {
    std::shared_ptr<CancellationToken> cancel = std::make_shared<CancellationToken>();
    bool cancelled() const { return cancel->isCancelled(); }
};
