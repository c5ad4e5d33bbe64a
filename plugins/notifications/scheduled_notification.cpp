#include "plugins/notifications/scheduled_notification.h"

namespace norv {
namespace {

constexpr auto kId = QLatin1StringView("id");
constexpr auto kTitle = QLatin1StringView("title");
constexpr auto kBody = QLatin1StringView("body");
constexpr auto kPayload = QLatin1StringView("payload");
constexpr auto kSubtitle = QLatin1StringView("subtitle");
constexpr auto kSound = QLatin1StringView("sound");
constexpr auto kInterruptionLevel = QLatin1StringView("interruptionLevel");
constexpr auto kScheduledDate = QLatin1StringView("scheduledDate");
constexpr auto kTimeZone = QLatin1StringView("timeZone");

bool isInteger(const QVariant& value) {
    return value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong;
}

// Optional texts may be absent or null; anything else must be a string.
bool readText(const QVariantMap& arguments, QLatin1StringView key, QString* out) {
    const QVariant value = arguments.value(key);
    if (!value.isValid() || value.isNull()) return true;
    if (value.typeId() != QMetaType::QString) return false;
    *out = value.toString();
    return true;
}

QDateTime parseDate(const QString& text) {
    QDateTime due = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Without an offset the text would silently mean this machine's zone; the caller must say which.
    if (!due.isValid() || due.timeSpec() == Qt::LocalTime) return {};
    return due;
}

}  // namespace

std::optional<ScheduledNotification> ScheduledNotification::fromArguments(const QVariantMap& arguments,
                                                                          QString* problem) {
    ScheduledNotification entry;
    const QVariant id = arguments.value(kId);
    if (!isInteger(id)) {
        *problem = QStringLiteral("zonedSchedule needs an integer id");
        return std::nullopt;
    }
    entry.id = id.toInt();
    const QLatin1StringView texts[] = {kTitle, kBody, kPayload, kSubtitle, kSound, kTimeZone};
    QString* targets[] = {&entry.title,    &entry.body,  &entry.payload,
                          &entry.subtitle, &entry.sound, &entry.timeZone};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (!readText(arguments, texts[i], targets[i])) {
            *problem = QStringLiteral("%1 must be a string").arg(texts[i]);
            return std::nullopt;
        }
    }
    const QVariant level = arguments.value(kInterruptionLevel);
    if (level.isValid() && !level.isNull()) {
        if (!isInteger(level) || level.toInt() < 0 || level.toInt() > 3) {
            *problem = QStringLiteral("interruptionLevel must be 0, 1, 2 or 3");
            return std::nullopt;
        }
        entry.interruptionLevel = level.toInt();
    }
    const QVariant date = arguments.value(kScheduledDate);
    if (date.typeId() == QMetaType::QString) {
        entry.scheduledDate = date.toString();
        entry.due = parseDate(entry.scheduledDate);
    }
    if (!entry.due.isValid()) {
        *problem = QStringLiteral("scheduledDate must be ISO-8601 text with an offset");
        return std::nullopt;
    }
    return entry;
}

std::optional<ScheduledNotification> ScheduledNotification::fromJson(const QJsonObject& entry) {
    QVariantMap arguments = entry.toVariantMap();
    // JSON numbers come back as doubles; the channel's integers are what fromArguments checks.
    for (const QLatin1StringView key : {kId, kInterruptionLevel}) {
        const QJsonValue number = entry.value(key);
        if (!number.isDouble()) continue;
        const double value = number.toDouble();
        if (value != static_cast<double>(static_cast<qint64>(value))) return std::nullopt;
        arguments.insert(key, static_cast<qint64>(value));
    }
    QString problem;
    return fromArguments(arguments, &problem);
}

QJsonObject ScheduledNotification::toJson() const {
    QJsonObject entry;
    entry.insert(kId, id);
    entry.insert(kTitle, title);
    entry.insert(kBody, body);
    entry.insert(kPayload, payload);
    entry.insert(kSubtitle, subtitle);
    entry.insert(kSound, sound);
    entry.insert(kInterruptionLevel, interruptionLevel);
    entry.insert(kScheduledDate, scheduledDate);
    entry.insert(kTimeZone, timeZone);
    return entry;
}

QString ScheduledNotification::bodyText() const {
    // A reminder without a place or notes has a body of line breaks only: the server would show them as
    // empty lines under the subtitle.
    QString text = body;
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    if (subtitle.isEmpty()) return text;
    if (text.isEmpty()) return subtitle;
    return subtitle + QLatin1Char('\n') + text;
}

uchar ScheduledNotification::urgency() const {
    // Four levels onto the server's three: only a critical reminder is critical there, since servers keep
    // critical notifications until they are dismissed; time-sensitive ones are normal.
    if (interruptionLevel <= 0) return 0;
    if (interruptionLevel <= 2) return 1;
    return 2;
}

}  // namespace norv
