#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>

namespace app {

// One text's vector, as the provider answers it.
using Embedding = QList<double>;

// An embedding that could not be had. what() never holds the API key.
class EmbeddingError : public std::runtime_error {
public:
    explicit EmbeddingError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The vector of the first element of "data" in the body of an embeddings answer. Throws EmbeddingError for
// a body that is no JSON object, has no such element, or holds an empty list or a value that is no finite
// number.
Embedding parseEmbeddingAnswer(const QByteArray& body);

}  // namespace app
