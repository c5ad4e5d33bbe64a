#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <stdexcept>

#include "platform/richtext/delta.h"
#include "tests/support/json.h"

namespace norv::richtext::test {

// Operation lists in tests are written as JSON text, as they are stored.
using norv::test::jsonArray;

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
