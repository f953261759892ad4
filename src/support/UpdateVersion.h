#pragma once

#include <QString>

// Release versions as the update feed writes them: dotted numbers with an
// optional pre-release after "-" ("2.1", "2.1.0-beta.2"). Missing parts count
// as 0; a pre-release sorts below its release.
namespace UpdateVersion {

// Negative, zero or positive as `a` is older than, equal to or newer than `b`.
int compare(const QString& a, const QString& b);
bool isValid(const QString& version);

}  // namespace UpdateVersion
