/*
 * Reduces JSON and variant values to the text a filter carries, and builds condition nodes from
 * them. The variant, object and array constructors delegate to the QJsonValue one, so the
 * conversion rules sit in a single switch. The two make functions then copy text and null state
 * into a FilterNode.
 */
#include "platform/backend/filter_value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace norv::backend {

FilterValue::FilterValue(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            // text_ stays empty; text() supplies the word `null` from the flag.
            isNull_ = true;
            break;
        case QJsonValue::Bool:
            text_ = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            break;
        case QJsonValue::Double: {
            // Through a JSON array, so numbers read exactly as the JSON writer spells them (7, not 7.0).
            const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            // Cuts off the array's brackets: 7 is written as `[7]` and leaves `7`.
            text_ = QString::fromUtf8(json.mid(1, json.size() - 2));
            break;
        }
        case QJsonValue::String:
            text_ = value.toString();
            break;
        case QJsonValue::Array:
            text_ = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
            break;
        case QJsonValue::Object:
            text_ = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
            break;
    }
}

FilterValue::FilterValue(const QVariant& value) : FilterValue(QJsonValue::fromVariant(value)) {}
FilterValue::FilterValue(const QJsonObject& value) : FilterValue(QJsonValue(value)) {}
FilterValue::FilterValue(const QJsonArray& value) : FilterValue(QJsonValue(value)) {}

FilterNode makeCondition(const QString& column, const QString& op, const FilterValue& value) {
    FilterNode node;
    node.column = column;
    node.op = op;
    node.valueIsNull = value.isNull();
    // A null leaves node.value unset; valueIsNull alone marks it.
    if (!value.isNull()) node.value = value.text();
    return node;
}

// A null element becomes the plain text `null`, and valueIsNull is not set.
FilterNode makeInCondition(const QString& column, const QList<FilterValue>& values) {
    FilterNode node;
    node.column = column;
    node.op = QStringLiteral("in");
    for (const FilterValue& value : values) node.values.append(value.text());
    return node;
}

}  // namespace norv::backend
