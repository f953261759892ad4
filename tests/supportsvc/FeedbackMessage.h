#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include "FakeHttpServer.h"

// Reading the chat message the feedback service posts.
namespace feedback_message {

inline QJsonArray blocksOf(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object().value("blocks").toArray();
}

inline QString blockText(const QJsonValue& block)
{
    return block.toObject().value("text").toObject().value("text").toString();
}

// The log the code blocks from `firstPiece` on carry, unescaped and joined.
inline QString unescapedLog(const QJsonArray& blocks, qsizetype firstPiece)
{
    QString joined;
    for (qsizetype i = firstPiece; i < blocks.size(); ++i) {
        const QString text = blockText(blocks[i]);
        if (!text.startsWith("```\n") || !text.endsWith("\n```"))
            return QStringLiteral("<not a code block>");
        QString piece = text.mid(4, text.size() - 8);
        joined += piece.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    }
    return joined;
}

// Points the feedback service at the fake's "/hook".
inline void useWebhookOf(const wendle::test::FakeHttpServer& server)
{
    QUrl hook = server.baseUrl();
    hook.setPath("/hook");
    qputenv("WENDLE_FEEDBACK_URL", hook.toString().toUtf8());
}

}  // namespace feedback_message
