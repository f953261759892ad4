#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace wendle {

// The outcome of decoding one stored value: the value, or why it was refused.
template <class T>
class Decoded {
public:
    Decoded(T value) : m_value(std::move(value)) {}
    static Decoded failure(QString error)
    {
        Decoded d;
        d.m_error = std::move(error);
        return d;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const QString& error() const { return m_error; }

private:
    Decoded() = default;
    std::optional<T> m_value;
    QString m_error;
};

}  // namespace wendle
