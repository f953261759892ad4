#include "ui/settings/KeyField.h"

#include "app/ProviderCredentialStore.h"
#include "base/WhenFinished.h"

#include <QtConcurrent/QtConcurrentRun>

KeyField::KeyField(QObject* parent) : QObject(parent) {}

QFuture<std::optional<QString>> KeyField::readStored(UnifiedKeyStore& keys, CanonicalProvider provider)
{
    // The store outlives every card: the app's is the process's one backend.
    return QtConcurrent::run([&keys, provider]() -> std::optional<QString> {
        std::optional<QString> stored = keys.load(provider);
        if (!stored)
            return std::nullopt;
        return stored->trimmed();
    });
}

void KeyField::read(UnifiedKeyStore* keys, std::optional<CanonicalProvider> provider)
{
    const quint64 generation = ++m_generation;
    // The previous provider's key must not stay in view while the next one's is read.
    show(QString());
    if (!keys || !provider) {
        m_reading = false;
        return;
    }
    m_reading = true;
    whenFinished(readStored(*keys, *provider), this, [this, generation](const std::optional<QString>& stored) {
        if (generation != m_generation)
            return;
        m_reading = false;
        show(stored.value_or(QString()));
    });
}

void KeyField::edit(const QString& text)
{
    ++m_generation;
    m_reading = false;
    show(text);
}

void KeyField::show(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}
