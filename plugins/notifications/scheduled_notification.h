#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace norv {

// One reminder the application asked for, as kept in the pending list and its file.
struct ScheduledNotification {
    int id = 0;
    QString title;
    QString body;
    QString payload;
    QString subtitle;
    QString sound;
    // 0 passive, 1 active, 2 time-sensitive, 3 critical.
    int interruptionLevel = 1;
    // The ISO-8601 text as given (with its offset) and the zone it was meant in; `due` is the instant.
    QString scheduledDate;
    QString timeZone;
    QDateTime due;

    // From the arguments of zonedSchedule; empty with `problem` set when they do not describe a reminder.
    static std::optional<ScheduledNotification> fromArguments(const QVariantMap& arguments, QString* problem);
    // From an entry of the pending file; empty when the entry is malformed.
    static std::optional<ScheduledNotification> fromJson(const QJsonObject& entry);
    QJsonObject toJson() const;

    // What the freedesktop server shows under the title: the subtitle line, then the body without the
    // empty lines it may end in.
    QString bodyText() const;
    // The freedesktop urgency byte: low for passive, normal for active and time-sensitive, critical for
    // critical.
    uchar urgency() const;
};

}  // namespace norv
