#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <optional>

namespace norv::llm {

// What the kit reads from one streamed piece of an OpenAI-compatible answer (a "chat.completion.chunk"):
// the first choice's delta texts and its finish reason, each empty when absent or not a text.
struct OpenAIPieceFields {
    QString content;
    QString reasoningContent;
    QString reasoning;
    QString finishReason;

    bool operator==(const OpenAIPieceFields&) const = default;
};

// The fields of a piece already read as a JSON object that carries no "error".
OpenAIPieceFields openAIPieceFields(const QJsonObject& piece);

// The fields read straight from the piece's text in one pass, without building a document: a streamed
// answer brings thousands of pieces a second. Gives nothing wherever that could differ in any way from
// reading the text with QJsonDocument and openAIPieceFields: text that is not strict JSON (anything
// QJsonDocument would refuse, and the laxer forms it takes), a piece that carries an "error", a field the
// kit reads whose key is escaped or repeated, numbers that could overflow, deep nesting. The caller then
// reads the piece with QJsonDocument, so every answer and every failure stays the same.
std::optional<OpenAIPieceFields> scanOpenAIPiece(QStringView json);

}  // namespace norv::llm
