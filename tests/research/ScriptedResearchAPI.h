/*
 * Provides ScriptedResearchAPI, a ResearchAPI fake, and researchJob for building jobs. The fake's
 * list answers come from a first-in, first-out queue or, with holdLists set, from PendingList
 * entries that the test resolves by index in any order. Submit, follow-up and cancel are recorded
 * as strings in actions before they may fail. One queued failure applies only to the next action.
 * A non-held list call with nothing queued throws an http 503 rather than waiting, so polling
 * tests must queue enough answers.
 */
#pragma once

#include "cloud/SignalLatch.h"
#include "research/ResearchAPI.h"

#include <QStringList>

#include <deque>
#include <memory>

// A research client whose answers the test gives, one call at a time. A list
// call waits until the test releases it, so tests can finish overlapping
// refreshes in any order.
class ScriptedResearchAPI : public ResearchAPI {
public:
    // One held list call. The coroutine awaits the latch until released is set, then fails or
    // returns jobs as release left them.
    struct PendingList {
        SignalLatch latch;
        bool released = false;
        bool fails = false;
        QList<ResearchJob> jobs;
    };

    // Answers of the next list calls; a call with no scripted answer waits.
    void answerLists(QList<ResearchJob> jobs) { m_listAnswers.push_back({false, std::move(jobs)}); }
    void failNextList() { m_listAnswers.push_back({true, {}}); }
    void failNextAction() { m_failNextAction = true; }

    // Holds list calls until released, in the order they started.
    bool holdLists = false;
    // Shared pointers keep each entry alive for its suspended call, even if the test drops it from
    // held.
    std::deque<std::shared_ptr<PendingList>> held;
    void release(size_t index, QList<ResearchJob> jobs, bool fails = false)
    {
        // at() throws for an index that has no held call.
        const std::shared_ptr<PendingList> pending = held.at(index);
        pending->jobs = std::move(jobs);
        pending->fails = fails;
        pending->released = true;
        pending->latch.fire();
    }

    int listCalls = 0;
    QStringList actions;  // "submit:<goal>:<model>", "followUp:<id>:<text>", "cancel:<id>"

    QCoro::Task<QString> submit(QString goal, QString model) override
    {
        // Recorded before the failure check, so a failed action still appears in actions.
        actions << "submit:" + goal + ":" + model;
        throwIfFailing();
        co_return QStringLiteral("new-job");
    }

    QCoro::Task<QList<ResearchJob>> list() override
    {
        ++listCalls;
        if (holdLists) {
            const auto pending = std::make_shared<PendingList>();
            held.push_back(pending);
            // The loop checks released again after each wake, and stops waiting only once release
            // has set it.
            while (!pending->released)
                co_await pending->latch.fired();
            if (pending->fails)
                throw ResearchAPIError(ResearchAPIError::Kind::unreachable);
            QList<ResearchJob> jobs = pending->jobs;
            co_return jobs;
        }
        // Without holdLists, answers are taken in order. An empty queue throws http 503.
        if (m_listAnswers.empty())
            throw ResearchAPIError(ResearchAPIError::Kind::http, 503);
        const ListAnswer answer = m_listAnswers.front();
        m_listAnswers.pop_front();
        if (answer.fails)
            throw ResearchAPIError(ResearchAPIError::Kind::unreachable);
        QList<ResearchJob> jobs = answer.jobs;
        co_return jobs;
    }

    QCoro::Task<void> followUp(QString id, QString text) override
    {
        actions << "followUp:" + id + ":" + text;
        throwIfFailing();
        co_return;
    }

    QCoro::Task<void> cancel(QString id) override
    {
        actions << "cancel:" + id;
        throwIfFailing();
        co_return;
    }

private:
    struct ListAnswer {
        bool fails;
        QList<ResearchJob> jobs;
    };

    void throwIfFailing()
    {
        if (m_failNextAction) {
            m_failNextAction = false;
            throw ResearchAPIError(ResearchAPIError::Kind::http, 500);
        }
    }

    std::deque<ListAnswer> m_listAnswers;
    bool m_failNextAction = false;
};

// Sets only the id, a goal of "Goal of " plus the id, the model, the status, the updatedAt stamp
// and the report. All other fields keep their defaults.
inline ResearchJob researchJob(const QString& id, ResearchJob::Status status, double updatedAt = 1,
                               const QString& report = {})
{
    ResearchJob job;
    job.id = id;
    job.goal = "Goal of " + id;
    job.model = QStringLiteral("claude-sonnet-5-5");
    job.status = status;
    job.updatedAt = updatedAt;
    job.report = report;
    return job;
}
