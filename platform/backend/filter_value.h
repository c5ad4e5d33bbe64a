#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <concepts>
#include <cstddef>

#include "platform/backend/query.h"

namespace norv::backend {

// A value handed to a filter method, turned into the text the filter grammar carries: booleans as
// true/false, numbers in their shortest exact form, JSON arrays/objects as compact JSON. A null is
// kept apart (isNull) so that it is not confused with the text "null".
class FilterValue {
public:
    FilterValue(std::nullptr_t) : isNull_(true) {}
    FilterValue(const QJsonValue& value);
    FilterValue(const QJsonValueConstRef& value) : FilterValue(QJsonValue(value)) {}
    FilterValue(const QVariant& value);
    // Spelled out: both QJsonValue and QVariant would take these.
    FilterValue(const QJsonObject& value);
    FilterValue(const QJsonArray& value);
    FilterValue(const QString& value) : text_(value) {}
    FilterValue(const char* value) : text_(QString::fromUtf8(value)) {}
    FilterValue(bool value) : text_(value ? QStringLiteral("true") : QStringLiteral("false")) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FilterValue(T value)
        : text_(QString::number(value)) {}
    template <std::floating_point T>
    FilterValue(T value) : FilterValue(QJsonValue(static_cast<double>(value))) {}

    bool isNull() const { return isNull_; }
    // The value's text; "null" for a null (as an in-list element or `is` operand writes it).
    QString text() const { return isNull_ ? QStringLiteral("null") : text_; }

private:
    QString text_;
    bool isNull_ = false;
};

// `column op value` as a builder call makes it; a null value sets valueIsNull.
FilterNode makeCondition(const QString& column, const QString& op, const FilterValue& value);
FilterNode makeInCondition(const QString& column, const QList<FilterValue>& values);

}  // namespace norv::backend
