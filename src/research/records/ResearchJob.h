#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// One job of the research service, as the service reports it. Only ever read
// from JSON; the stamps are the service's numbers, never read as dates.
struct ResearchJob {
    enum class Status { queued, running, completed, failed, cancelled };

    QString id;
    QString goal;
    QString model;
    Status status = Status::queued;
    QString report;
    qint64 stepCount = 0;
    double costUSD = 0;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<QString> error;

    bool isInProgress() const { return status == Status::queued || status == Status::running; }
    bool operator==(const ResearchJob&) const = default;
};

// The status's text on the wire; an unknown text reads as failed.
QString rawValue(ResearchJob::Status status);
ResearchJob::Status researchStatusFromRaw(const QString& raw);

// A reply that is not the shape the research service promises.
class ResearchDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the list reply {"jobs": [...]}. One job that does not decode fails
// the whole list: a partial list would make finished jobs look new.
QList<ResearchJob> decodeResearchJobList(const QByteArray& body);
