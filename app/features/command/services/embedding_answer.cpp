/*
 * Walks an embeddings reply from the object through "data" and its first element to the number
 * list, checking the type at each level. The checks are needed because Qt's conversions turn a
 * wrong type into an empty value instead of failing. The result is a whole vector or an
 * EmbeddingError, never a partial list.
 */
#include "app/features/command/services/embedding_answer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

namespace app {

Embedding parseEmbeddingAnswer(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw EmbeddingError(QStringLiteral("the embedding answer is no JSON object"));
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray() || data.toArray().isEmpty() || !data.toArray().first().isObject())
        throw EmbeddingError(QStringLiteral("the embedding answer has no data"));
    const QJsonValue values = data.toArray().first().toObject().value(QStringLiteral("embedding"));
    if (!values.isArray() || values.toArray().isEmpty())
        throw EmbeddingError(QStringLiteral("the embedding answer has no embedding list"));
    Embedding embedding;
    const QJsonArray list = values.toArray();
    embedding.reserve(list.size());
    for (const QJsonValue& value : list) {
        // A number too large for a double reads as infinity, which no similarity survives.
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            throw EmbeddingError(QStringLiteral("the embedding holds a value that is no finite number"));
        embedding.append(value.toDouble());
    }
    return embedding;
}

}  // namespace app
