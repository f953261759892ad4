/*
 * Asks a caller-supplied check for a cloud job's state until it reports completion, sleeping on
 * the injected clock between checks and giving up once the deadline measured from the call has
 * passed. Transient cloud errors and other std::exception failures are absorbed and logged, while
 * non-transient cloud errors and cancellation end the poll at once. AbsorbedErrorReport lives in
 * the coroutine frame and writes a summary when the poll ends.
 */
#include "cloud/JobPolling.h"

#include "cloud/CloudLog.h"
#include "cloud/CloudTranscriptionError.h"

namespace JobPolling {
namespace {

// Writes the summary line of a poll that absorbed several errors, however the
// poll ends.
struct AbsorbedErrorReport {
    QString provider;
    int count = 0;
    // Runs whenever the coroutine frame is destroyed, whether by co_return, a throw or
    // cancellation. Writes only from the second error on, because the first is already logged in
    // full.
    ~AbsorbedErrorReport()
    {
        if (count >= 2)
            logCloudError(provider, QStringLiteral("absorbed %1 transient errors while polling").arg(count));
    }
};

}  // namespace

QCoro::Task<QString> pollJob(QString provider, std::chrono::milliseconds deadline,
                             std::chrono::milliseconds pollInterval, CloudContext context, Check check)
{
    // Computed once, so time spent inside checks counts against the deadline as well as the
    // sleeps.
    const auto limit = context.clock->now() + deadline;
    AbsorbedErrorReport absorbed{provider};
    // The polling flag is set on a copy, so only the check sees it; sleeping and cancellation
    // checks keep using the caller's context.
    CloudContext checkContext = context;
    checkContext.isPollingJob = true;
    while (true) {
        context.throwIfCancelled();
        try {
            const JobPollResult result = co_await check(checkContext);
            if (result.completed)
                co_return result.text;
        } catch (const CloudTranscriptionError& error) {
            if (!error.isTransient())
                throw;
            // Only the first transient error is logged with its description; later ones are just
            // counted for the summary.
            if (absorbed.count == 0)
                logCloudError(provider, QStringLiteral("transient error while polling, absorbing until deadline — ")
                                            + error.errorDescription());
            ++absorbed.count;
        } catch (const CloudCancelledError&) {
            throw;
        } catch (const std::exception& error) {
            // An answer that does not decode may be a passing glitch of the service.
            logCloudError(provider, QStringLiteral("poll check error: ") + QString::fromUtf8(error.what()));
        }
        co_await context.clock->sleep(pollInterval, context.cancel);
        context.throwIfCancelled();
        // Tested only after a sleep, so at least one check always runs. With 180 s and 1.5 s and
        // instant checks, about 120 checks happen before giving up.
        if (context.clock->now() >= limit)
            throw CloudTranscriptionError::requestFailed(
                provider
                + QStringLiteral(" is taking longer than expected. Try again, or check the provider's dashboard for the result."));
    }
}

}  // namespace JobPolling
