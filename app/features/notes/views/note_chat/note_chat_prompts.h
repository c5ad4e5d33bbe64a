#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace app::note_chat {

// A space hit as the model reads it: source, similarities (one decimal), matched queries, content.
QString spaceHitBlock(const QJsonObject& hit);
// The system prompt of a space answer over the first 15 hits.
QString spacePrompt(const QString& question, const QList<QJsonObject>& hits);

// A PDF chunk as the model reads it; chunks are numbered from 1.
QString pdfChunkBlock(const QString& fileName, const QJsonObject& chunk);
// The system prompt of a PDF answer over every chunk.
QString pdfPrompt(const QString& fileName, const QList<QJsonObject>& chunks);

}  // namespace app::note_chat
