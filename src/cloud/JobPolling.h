#pragma once

#include "cloud/CloudContext.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

// The answer of one status check of a cloud job.
struct JobPollResult {
    bool completed = false;
    QString text;

    static JobPollResult done(QString text) { return {true, std::move(text)}; }
    static JobPollResult pending() { return {}; }
};

namespace JobPolling {

using Check = std::function<QCoro::Task<JobPollResult>(CloudContext)>;

// Asks check until it reports the job completed, waiting pollInterval between
// checks, and gives up once deadline has passed since the call. Transient
// cloud errors and answers that fail to decode are absorbed until then; any
// other cloud error or a cancellation ends the poll. Each check runs with the
// context marked as polling so its failed requests are not logged.
QCoro::Task<QString> pollJob(QString provider, std::chrono::milliseconds deadline,
                             std::chrono::milliseconds pollInterval, CloudContext context, Check check);

// The 180 s limit and 1.5 s interval every job flow uses.
inline constexpr std::chrono::milliseconds defaultDeadline{180'000};
inline constexpr std::chrono::milliseconds defaultInterval{1'500};

}  // namespace JobPolling
