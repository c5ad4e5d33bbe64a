// Reads the input as two column values of backend rows, one a line (a line that parses as a JSON number is
// that number), and places them in order. The order is antisymmetric and only says "the same" of one
// value; a zoned time is read back from its instant's UTC form to the same instant.
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/backend/order_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::backend;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = text.indexOf(u'\n');
    const auto value = [](const QString& line) {
        bool number = false;
        const double n = line.toDouble(&number);
        return number ? QJsonValue(n) : QJsonValue(line);
    };
    const QJsonValue a = value(newline < 0 ? text : text.left(newline));
    const QJsonValue b = value(newline < 0 ? QString() : text.mid(newline + 1));
    const std::optional<int> forward = compareOrderValues(a, b);
    const std::optional<int> backward = compareOrderValues(b, a);
    NORV_FUZZ_CHECK(forward.has_value() == backward.has_value());
    if (forward) {
        NORV_FUZZ_CHECK(*forward == -*backward);
        NORV_FUZZ_CHECK((*forward == 0) == (a == b));
    }
    for (const QJsonValue& v : {a, b}) {
        if (!v.isString()) continue;
        const std::optional<qint64> instant = zonedInstant(v.toString());
        if (!instant) continue;
        const qint64 seconds = *instant >= 0 ? *instant / 1000000 : -((-*instant + 999999) / 1000000);
        const qint64 micros = *instant - seconds * 1000000;
        const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        // A zone may carry a time of the first or last day out of the four-digit years.
        if (time.date().year() < 1 || time.date().year() > 9999) continue;
        const QString utc = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                            QStringLiteral(".%1Z").arg(micros, 6, 10, QLatin1Char('0'));
        NORV_FUZZ_CHECK(zonedInstant(utc) == instant);
    }
    return 0;
}
