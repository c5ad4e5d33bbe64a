#include "app/common/utils/json_text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>
#include <cmath>

namespace app {

QString jsonTextForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double: {
            // A whole number prints without a fraction. Only one within qint64 may be converted: the
            // conversion of any other is undefined, and an answer may carry any number.
            const double d = value.toDouble();
            constexpr double kBound = 9223372036854775808.0;  // 2^63
            const bool whole = d >= -kBound && d < kBound && d == std::trunc(d);
            // Every digit the stored number has: six significant ones would make 0.1234567 read 0.123457.
            return whole ? QString::number(qint64(d))
                         : QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Object: {
            const QJsonObject object = value.toObject();
            QStringList pairs;
            for (auto it = object.begin(); it != object.end(); ++it)
                pairs.append(it.key() + QStringLiteral(": ") + jsonTextForm(it.value()));
            return u'{' + pairs.join(QStringLiteral(", ")) + u'}';
        }
        case QJsonValue::Array: {
            QStringList items;
            for (const QJsonValue& item : value.toArray()) items.append(jsonTextForm(item));
            return u'[' + items.join(QStringLiteral(", ")) + u']';
        }
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("null");
}

}  // namespace app
