#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What the chat screen sends a model to answer from the chosen spaces.
namespace app::space_answer {

// At most this many hits reach the prompt; the answer keeps them all.
inline constexpr qsizetype kPromptHits = 15;

// The blocks `block` makes of the first kPromptHits hits, in order.
QStringList promptBlocks(const QList<QJsonObject>& hits, QString (*block)(const QJsonObject& hit));
// Where a hit comes from: a video's title, author, time range and link; a document's file name and type; or
// the title of its space.
QString sourceLine(const QJsonObject& hit);
// A hit as the model reads it: its title (the source line without one), the source line and the content.
QString hitBlock(const QJsonObject& hit);
// The system prompt of an answer over the first kPromptHits hits (at least one), with the context of the
// chosen web pages when it is not empty.
QString researchPrompt(const QString& question, const QList<QJsonObject>& hits, const QString& webContext);
// What is asked instead of the question when the spaces hold nothing on it.
QString noHitQuestion(const QString& question);

}  // namespace app::space_answer
