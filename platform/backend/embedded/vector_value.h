#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <vector>

namespace norv::backend::embedded::vector_value {

// Vectors travel as a JSON list of numbers or as pgvector's text "[1,2,3]", and are kept as their float32
// components in native order (a blob of 4 bytes per dimension).
constexpr int kMaxDimensions = 16000;

// The stored blob of a written value. Refuses, with pgvector's codes and messages, what the hosted
// database refuses: no components, NaN or infinite ones, too many, or anything that is not a number.
QByteArray fromJson(const QJsonValue& value);
QByteArray fromText(const QString& text);
// The components of a JSON value as doubles, checked as above (for procedure parameters).
std::vector<double> components(const QJsonValue& value);

// pgvector's output form: each component in the shortest text that reads back as the same float.
QString text(const float* data, qsizetype dimensions);
QByteArray textUtf8(const float* data, qsizetype dimensions);

}  // namespace norv::backend::embedded::vector_value
