#pragma once

#include "app/LLMError.h"
#include "app/LLMProvider.h"

#include <QNetworkReply>
#include <QString>

#include <optional>

// The transport failure of a request that did not complete, with the integer
// codes of the common URL-loading error domain (so logs and analytics read the
// same on every platform).
struct URLError {
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        dataNotAllowed = -1020,
        secureConnectionFailed = -1200,
    };
    int code = unknown;

    // The URL error a failed QNetworkReply stands for.
    static URLError fromNetworkError(QNetworkReply::NetworkError error);
};

// Sorts a failed language-model request into what the user must fix and what
// may pass by itself. Never fails, no side effects.
namespace LLMErrorClassifier {

LLMError classify(LLMProvider provider, int status, const std::optional<QString>& body, const QString& model);

LLMError classify(URLError urlError, LLMProvider provider, const std::optional<QString>& host);

// Stands in for a host the user did not configure.
inline const QString loopbackHostName = QStringLiteral("localhost");

}  // namespace LLMErrorClassifier
