/*
 * Renders a message value as text by testing its exact type, and calls itself for the items of
 * lists and maps. The specific tests come before the general conversion to QString, because that
 * conversion would accept some of these types and give another text, such as the content of a byte
 * array instead of its length.
 */
#include "platform/channels/value_text.h"

#include <QStringList>

namespace norv {
namespace {

template <typename T>
QString describeNumbers(const QList<T>& numbers) {
    QStringList parts;
    parts.reserve(numbers.size());
    // QString::number gives six significant digits for floating-point values by default, so
    // 0.12345678 appears as 0.123457.
    for (T number : numbers) parts << QString::number(number);
    return QLatin1Char('[') + parts.join(QLatin1StringView(", ")) + QLatin1Char(']');
}

}  // namespace

QString describeValue(const QVariant& value) {
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) return QStringLiteral("null");
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (type == QMetaType::fromType<QByteArray>())
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    if (type == QMetaType::fromType<QList<qint32>>()) return describeNumbers(value.value<QList<qint32>>());
    if (type == QMetaType::fromType<QList<qint64>>()) return describeNumbers(value.value<QList<qint64>>());
    if (type == QMetaType::fromType<QList<double>>()) return describeNumbers(value.value<QList<double>>());
    if (type == QMetaType::fromType<QList<float>>()) return describeNumbers(value.value<QList<float>>());
    if (type == QMetaType::fromType<QVariantList>() || type == QMetaType::fromType<QStringList>()) {
        QStringList parts;
        for (const QVariant& item : value.toList()) parts << describeValue(item);
        return QLatin1Char('[') + parts.join(QLatin1StringView(", ")) + QLatin1Char(']');
    }
    if (type == QMetaType::fromType<QVariantMap>() || type == QMetaType::fromType<QVariantHash>()) {
        QStringList parts;
        // toMap turns a QVariantHash into a sorted map, so both kinds are listed in key order.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + describeValue(*it);
        return QLatin1Char('{') + parts.join(QLatin1StringView(", ")) + QLatin1Char('}');
    }
    // Takes in numbers and strings. Strings get no quotes, so the text 42 and the number 42 look
    // the same.
    if (value.canConvert<QString>()) return value.toString();
    return QStringLiteral("<%1>").arg(QString::fromLatin1(type.name()));
}

}  // namespace norv
