#pragma once

#include "app/UserFacingError.h"

#include <QString>

#include <exception>
#include <optional>

// The failure of a language-model call: either something the user must fix,
// shown unchanged, or a failure that may pass by itself.
class LLMError : public std::exception {
public:
    static LLMError userActionable(UserFacingError error);
    static LLMError transient(TransientReason reason, QString underlying);

    bool isUserActionable() const { return m_userError.has_value(); }
    // Set for user-actionable failures.
    const std::optional<UserFacingError>& userFacingError() const { return m_userError; }
    // For transient failures.
    TransientReason reason() const { return m_reason; }
    // A short technical text for logs and analytics: "HTTP 503", "URLError(-1009)".
    const QString& underlying() const { return m_underlying; }

    // The user-facing message: the carried error's, or the stalled message of
    // the reason for the operation "request".
    QString localizedDescription() const;

    // The error the user sees for this failure of `operation`.
    UserFacingError presented(const QString& operation) const;

    // Transient reasons compare by case only.
    bool operator==(const LLMError& other) const;

    const char* what() const noexcept override { return "LLMError"; }

private:
    LLMError() = default;

    std::optional<UserFacingError> m_userError;
    TransientReason m_reason = TransientReason::unknown;
    QString m_underlying;
};
