#pragma once

#include "app/CanonicalProvider.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

class UnifiedKeyStore;

// The text of a card's API key field. The stored key is read on a worker: a
// keyring read waits on the secret service (and on any unlock prompt it
// raises), which must never hold up the user interface thread. A read that
// a later read or the user's typing has overtaken is dropped, so it never
// puts an older text back into the field.
class KeyField : public QObject {
    Q_OBJECT
public:
    explicit KeyField(QObject* parent = nullptr);

    // Starts reading the provider's stored key into the field; without a
    // provider or a store the field simply empties.
    void read(UnifiedKeyStore* keys, std::optional<CanonicalProvider> provider);
    // The user typed: the field holds that text from now on.
    void edit(const QString& text);

    const QString& text() const { return m_text; }
    // Whether the field still waits for the stored key.
    bool isReading() const { return m_reading; }

    // The stored key, trimmed, read on a worker; none when nothing is stored
    // or it cannot be read.
    static QFuture<std::optional<QString>> readStored(UnifiedKeyStore& keys, CanonicalProvider provider);

signals:
    void textChanged();

private:
    void show(const QString& text);

    QString m_text;
    quint64 m_generation = 0;
    bool m_reading = false;
};
