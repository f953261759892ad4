/*
 * Builds both kinds of LLMError and turns either into what the user sees: the carried error as it
 * is, or the stalled message for the transient reason and the named operation.
 */
#include "app/LLMError.h"

LLMError LLMError::userActionable(UserFacingError error)
{
    LLMError result;
    result.m_userError = std::move(error);
    return result;
}

LLMError LLMError::transient(TransientReason reason, QString underlying)
{
    LLMError result;
    result.m_reason = reason;
    result.m_underlying = std::move(underlying);
    return result;
}

QString LLMError::localizedDescription() const
{
    return presented(QStringLiteral("request")).message;
}

UserFacingError LLMError::presented(const QString& operation) const
{
    return m_userError ? *m_userError : UserFacingError::stalled(m_reason, operation);
}

bool LLMError::operator==(const LLMError& other) const
{
    // A user-actionable error never equals a transient one, because one of the two optionals is
    // empty.
    if (m_userError || other.m_userError)
        return m_userError == other.m_userError;
    return m_reason == other.m_reason && m_underlying == other.m_underlying;
}
