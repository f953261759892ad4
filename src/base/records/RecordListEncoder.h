#pragma once

#include "base/records/JsonValues.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

// Encodes a list of records (each with an `id` and `toJson()`) as the compact
// JSON array wendle::json::encode gives, re-encoding only the records that
// differ from the last successful call. A list stored after every small change
// (a transcription's finished chunk) then costs the changed record rather than
// the whole library. Comparing an unchanged record is cheap: its copies share
// their data, and Qt's containers compare shared data by identity first.
template <class Record>
class RecordListEncoder {
public:
    // The array's bytes, or none (with `error` set) when a record holds what
    // JSON cannot carry; a failure keeps what the last success remembered.
    std::optional<QByteArray> encode(const QList<Record>& records, QString* error = nullptr)
    {
        QHash<QUuid, Encoded> next;
        next.reserve(records.size());
        QByteArray out;
        out.reserve(m_lastSize);
        out.append('[');
        int reencoded = 0;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const Record& record = records.at(i);
            const auto known = m_encoded.constFind(record.id);
            QByteArray bytes;
            if (known != m_encoded.cend() && known->record == record) {
                bytes = known->bytes;
            } else {
                std::optional<QByteArray> fresh = wendle::json::encode(record.toJson(), error);
                if (!fresh)
                    return std::nullopt;
                bytes = std::move(*fresh);
                ++reencoded;
            }
            if (i > 0)
                out.append(',');
            out.append(bytes);
            next.insert(record.id, Encoded{record, bytes});
        }
        out.append(']');
        m_encoded = std::move(next);
        m_lastSize = out.size();
        m_reencodedLastTime = reencoded;
        return out;
    }

    // How many records the last successful call had to encode afresh.
    int reencodedLastTime() const { return m_reencodedLastTime; }

private:
    struct Encoded {
        Record record;
        QByteArray bytes;
    };
    QHash<QUuid, Encoded> m_encoded;
    qsizetype m_lastSize = 0;
    int m_reencodedLastTime = 0;
};
