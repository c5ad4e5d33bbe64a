/*
 * Converts single preference values between QVariant and a JSON object such as
 * {"type":"int","value":5}. encode() checks that the value fits the requested type before it adds
 * the tag; decode() lets the stored tag choose both the check and the result type. Both report a
 * mismatch as an empty optional, and neither keeps any state. The two directions must stay in
 * step, since an entry made by encode() has to pass decode().
 */
#include "plugins/preferences/preferences_entry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <cmath>

namespace norv::preferences_entry {
namespace {

constexpr auto kTypeKey = QLatin1StringView("type");
constexpr auto kValueKey = QLatin1StringView("value");

struct TypeName {
    Type type;
    QLatin1StringView name;
};
// These names are written to the file, so changing one makes entries saved under it undecodable.
// Every Type needs a row: nameOf() ends in Q_UNREACHABLE, which is undefined behaviour in a
// release build.
constexpr TypeName kTypeNames[] = {
    {Type::Bool, QLatin1StringView("bool")},
    {Type::Int, QLatin1StringView("int")},
    {Type::Double, QLatin1StringView("double")},
    {Type::String, QLatin1StringView("string")},
    {Type::StringList, QLatin1StringView("stringList")},
};

QLatin1StringView nameOf(Type type) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type) return entry.name;
    }
    Q_UNREACHABLE();
}

std::optional<Type> typeNamed(const QString& name) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.name == name) return entry.type;
    }
    return std::nullopt;
}

// Unsigned 64-bit values are refused, as their upper half does not fit the qint64 that
// encodeValue() stores.
bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

// JSON has no NaN or infinities, so those few doubles are written as text.
QJsonValue encodeDouble(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return value;
}

// isDouble() holds for whole JSON numbers too, so a double 5.0 saved as 5 still reads back as a
// double. A boolean, an array or a missing value gives an empty text and ends at nullopt.
std::optional<double> decodeDouble(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    const QString text = value.toString();
    if (text == QLatin1StringView("NaN")) return std::nan("");
    if (text == QLatin1StringView("Infinity")) return HUGE_VAL;
    if (text == QLatin1StringView("-Infinity")) return -HUGE_VAL;
    return std::nullopt;
}

std::optional<QJsonArray> encodeStringList(const QVariant& value) {
    QJsonArray array;
    if (value.typeId() == QMetaType::QStringList) {
        for (const QString& item : value.toStringList()) array.append(item);
        return array;
    }
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    for (const QVariant& item : value.toList()) {
        // One item of another type refuses the whole list: ["a", 1] is not stored as ["a"].
        if (item.typeId() != QMetaType::QString) return std::nullopt;
        array.append(item.toString());
    }
    return array;
}

// An empty array is valid and gives an empty list, while a missing value is refused.
std::optional<QVariant> decodeStringList(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QVariantList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QJsonValue> encodeValue(Type type, const QVariant& value) {
    switch (type) {
        case Type::Bool:
            if (value.typeId() != QMetaType::Bool) return std::nullopt;
            return QJsonValue(value.toBool());
        case Type::Int:
            if (!isInteger(value)) return std::nullopt;
            return QJsonValue(value.toLongLong());
        case Type::Double:
            // Integers beyond 2^53 may be rounded when they are widened to a double.
            if (value.typeId() != QMetaType::Double && !isInteger(value)) return std::nullopt;
            return encodeDouble(value.toDouble());
        case Type::String:
            if (value.typeId() != QMetaType::QString) return std::nullopt;
            return QJsonValue(value.toString());
        case Type::StringList:
            if (auto array = encodeStringList(value)) return QJsonValue(*array);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QJsonValue> encode(Type type, const QVariant& value) {
    const std::optional<QJsonValue> encoded = encodeValue(type, value);
    if (!encoded) return std::nullopt;
    return QJsonObject{{kTypeKey, nameOf(type)}, {kValueKey, *encoded}};
}

std::optional<QVariant> decode(const QJsonValue& entry) {
    const QJsonObject object = entry.toObject();
    const std::optional<Type> type = typeNamed(object.value(kTypeKey).toString());
    // toObject() gives an empty object for anything that is not one, and its empty type name
    // matches no row. This one check therefore covers entries that are not objects, lack a type or
    // name an unknown one.
    if (!type) return std::nullopt;
    const QJsonValue value = object.value(kValueKey);
    switch (*type) {
        case Type::Bool:
            if (!value.isBool()) return std::nullopt;
            return QVariant(value.toBool());
        case Type::Int: {
            // JSON integers parse as qint64; a number written with a fraction or exponent is no int.
            const QVariant number = value.toVariant();
            if (number.typeId() != QMetaType::LongLong) return std::nullopt;
            return number;
        }
        case Type::Double:
            if (auto number = decodeDouble(value)) return QVariant(*number);
            return std::nullopt;
        case Type::String:
            if (!value.isString()) return std::nullopt;
            return QVariant(value.toString());
        case Type::StringList:
            return decodeStringList(value);
    }
    return std::nullopt;
}

}  // namespace norv::preferences_entry
