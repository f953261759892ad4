#include "api/APIServices.h"

QJsonObject APIModelDTO::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("object"), object},
                       {QStringLiteral("downloaded"), downloaded},
                       {QStringLiteral("loaded"), loaded}};
}
