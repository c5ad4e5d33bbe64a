#include "app/common/backend_time.h"

#include <QRegularExpression>

#include "platform/async/clock.h"

namespace app {

QDateTime localNow() {
    const QDateTime now = norv::clock().now().toLocalTime();
    return QDateTime(now.date(), now.time(), Qt::LocalTime);
}

QDateTime parseBackendTime(const QString& text) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid() && time.timeSpec() == Qt::OffsetFromUTC) time = time.toUTC();
    return time;
}

QString formatBackendTime(const QDateTime& time) {
    return time.toString(Qt::ISODateWithMs);
}

BackendTime BackendTime::read(const QString& text) {
    // The fraction is taken apart here: QDateTime rounds it to the millisecond, possibly into the next
    // second.
    static const QRegularExpression fraction(QStringLiteral("([T ]\\d\\d:\\d\\d:\\d\\d)[.,](\\d+)"));
    const QRegularExpressionMatch match = fraction.match(text);
    if (!match.hasMatch()) return BackendTime(parseBackendTime(text));
    const qint64 micros = match.captured(2).left(6).leftJustified(6, u'0').toLongLong();
    QString whole = text;
    whole.remove(match.capturedEnd(1), match.capturedLength(2) + 1);
    const QDateTime seconds = parseBackendTime(whole);
    if (!seconds.isValid()) return BackendTime(seconds);
    BackendTime time(seconds.addMSecs(micros / 1000));
    time.read_ = time;
    time.micros_ = int(micros % 1000);
    return time;
}

int BackendTime::subMilliseconds() const {
    const QDateTime& now = *this;
    return now == read_ && now.timeSpec() == read_.timeSpec() ? micros_ : 0;
}

QString formatBackendTime(const BackendTime& time) {
    QString text = formatBackendTime(static_cast<const QDateTime&>(time));
    const int micros = time.subMilliseconds();
    // After the three digits of the milliseconds.
    if (micros) text.insert(text.indexOf(u'.') + 4, QString::number(micros).rightJustified(3, u'0'));
    return text;
}

}  // namespace app
