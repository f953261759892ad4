#pragma once

#include "research/records/ResearchJob.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

// A failed request to the research service. Carries no user text: the
// screens word these failures themselves.
class ResearchAPIError : public std::runtime_error {
public:
    enum class Kind {
        http,         // an HTTP answer outside 2xx; status 0 when the answer was not HTTP
        notFound,     // HTTP 404
        unreachable,  // no answer: refused, timed out, cancelled
    };

    ResearchAPIError(Kind kind, int status = 0);

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status;
};

// The research service's four operations. Each may throw ResearchAPIError;
// submit and list also throw ResearchDecodeError for replies that do not read.
class ResearchAPI {
public:
    virtual ~ResearchAPI() = default;

    // The new job's identifier; empty when the reply names none.
    virtual QCoro::Task<QString> submit(QString goal, QString model) = 0;
    virtual QCoro::Task<QList<ResearchJob>> list() = 0;
    virtual QCoro::Task<void> followUp(QString id, QString text) = 0;
    virtual QCoro::Task<void> cancel(QString id) = 0;
};
