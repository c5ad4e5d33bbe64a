#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norv::test {

// JSON that a test writes as text (rows, operation lists, answers). Text that is not JSON of the kind asked
// for is a mistake of the test: it throws, so the test fails with the text instead of going on with nothing.
inline QJsonValue jsonValue(std::string_view text) {
    QJsonParseError error{};
    const QJsonDocument parsed =
        QJsonDocument::fromJson("[" + QByteArray(text.data(), qsizetype(text.size())) + "]", &error);
    if (error.error != QJsonParseError::NoError || parsed.array().size() != 1)
        throw std::invalid_argument("bad JSON in a test: " + std::string(text));
    return parsed.array().first();
}

inline QJsonObject jsonObject(std::string_view text) {
    const QJsonValue value = jsonValue(text);
    if (!value.isObject()) throw std::invalid_argument("not a JSON object: " + std::string(text));
    return value.toObject();
}

inline QJsonArray jsonArray(std::string_view text) {
    const QJsonValue value = jsonValue(text);
    if (!value.isArray()) throw std::invalid_argument("not a JSON array: " + std::string(text));
    return value.toArray();
}

// `value` (an object or an array) as compact JSON text, as a server sends it.
inline QByteArray compactJson(const QJsonValue& value) {
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(QJsonDocument::Compact);
}

// The JSON object stored in `path`, or an empty one when the file is missing or not an object.
inline QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace norv::test
