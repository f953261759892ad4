/*
 * Decodes the research service's list reply into ResearchJob values and maps statuses to and from
 * their wire text. Each field goes through a required helper that throws ResearchDecodeError
 * naming the key when the key is absent or holds the wrong JSON type. As a result,
 * decodeResearchJobList either returns every job or throws. The statusNames table is the one
 * mapping that both status conversions search.
 */
#include "research/records/ResearchJob.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace {

struct StatusName {
    ResearchJob::Status status;
    const char* raw;
};

// Both directions scan this table, so an enum value not listed here is written as "failed" and no
// text reads back as it.
constexpr StatusName statusNames[] = {
    {ResearchJob::Status::queued, "queued"},       {ResearchJob::Status::running, "running"},
    {ResearchJob::Status::completed, "completed"}, {ResearchJob::Status::failed, "failed"},
    {ResearchJob::Status::cancelled, "cancelled"},
};

QJsonValue required(const QJsonObject& object, const char* key)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        throw ResearchDecodeError(std::string("research job without \"") + key + "\"");
    return *it;
}

QString requiredString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        throw ResearchDecodeError(std::string("research job \"") + key + "\" is not a string");
    return value.toString();
}

double requiredNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isDouble())
        throw ResearchDecodeError(std::string("research job \"") + key + "\" is not a number");
    return value.toDouble();
}

qint64 requiredInteger(const QJsonObject& object, const char* key)
{
    const double number = requiredNumber(object, key);
    // Accepts only whole numbers within 9.0e15 of zero, so 3.0 passes and 3.5 throws. The cast
    // below therefore stays well inside qint64.
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        throw ResearchDecodeError(std::string("research job \"") + key + "\" is not an integer");
    return static_cast<qint64>(number);
}

ResearchJob decodeJob(const QJsonValue& value)
{
    if (!value.isObject())
        throw ResearchDecodeError("research job is not an object");
    const QJsonObject object = value.toObject();
    ResearchJob job;
    job.id = requiredString(object, "id");
    job.goal = requiredString(object, "goal");
    job.model = requiredString(object, "model");
    // An unknown status text does not throw; it reads as failed.
    job.status = researchStatusFromRaw(requiredString(object, "status"));
    job.report = requiredString(object, "report");
    job.stepCount = requiredInteger(object, "stepCount");
    job.costUSD = requiredNumber(object, "costUSD");
    job.createdAt = requiredNumber(object, "createdAt");
    job.updatedAt = requiredNumber(object, "updatedAt");
    // "error" is the one optional key. Absent or null leaves it unset, a string is kept, and any
    // other type throws.
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isString())
        job.error = error.toString();
    else if (!error.isNull() && !error.isUndefined())
        throw ResearchDecodeError("research job \"error\" is not a string");
    return job;
}

}  // namespace

QString rawValue(ResearchJob::Status status)
{
    for (const StatusName& name : statusNames) {
        if (name.status == status)
            return QString::fromLatin1(name.raw);
    }
    return QStringLiteral("failed");
}

ResearchJob::Status researchStatusFromRaw(const QString& raw)
{
    for (const StatusName& name : statusNames) {
        if (raw == QLatin1String(name.raw))
            return name.status;
    }
    return ResearchJob::Status::failed;
}

QList<ResearchJob> decodeResearchJobList(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ResearchDecodeError("research list is not JSON: " + parseError.errorString().toStdString());
    if (!document.isObject())
        throw ResearchDecodeError("research list is not an object");
    // Jobs decode in array order, and the first one that fails throws out of the loop, so no list
    // is returned.
    const QJsonValue jobs = document.object().value(QLatin1String("jobs"));
    if (!jobs.isArray())
        throw ResearchDecodeError("research list without a \"jobs\" array");
    QList<ResearchJob> list;
    for (const QJsonValue& job : jobs.toArray())
        list.append(decodeJob(job));
    return list;
}
