#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <stdexcept>

#include "platform/richtext/delta.h"

namespace norv::richtext::test {

// Operation lists in tests are written as JSON text, as they are stored.
inline QJsonArray jsonArray(const char* text) {
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !parsed.isArray())
        throw std::invalid_argument(std::string("bad JSON in test table: ") + text);
    return parsed.array();
}

inline Delta delta(const char* text) {
    return Delta::fromJson(jsonArray(text));
}

inline QString jsonText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

inline QString jsonText(const Delta& delta) {
    return jsonText(delta.toJson());
}

}  // namespace norv::richtext::test
