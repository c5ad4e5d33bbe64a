#pragma once

#include <QDateTime>
#include <QString>

namespace app {

// The relative times of board posts: an edit made two or more whole minutes after the writing is
// described as the edit, else the writing is; the age counts against the local clock in whole units.
class TimeUtils {
public:
    // The card's text: 방금, minutes, hours, days, weeks, then the date ("yy년 M월 d일") from 28 days on.
    static QString getDetailedTime(const QDateTime& createdAt, const QDateTime& updatedAt);
    // The same against `now` (the local time as localNow() gives it), read once for many cards.
    static QString getDetailedTime(const QDateTime& createdAt, const QDateTime& updatedAt,
                                   const QDateTime& now);
    // The detail dialog's text: the same up to weeks (under 30 days), then months of 30 days, then years.
    static QString getDisplayTime(const QDateTime& createdAt, const QDateTime& updatedAt);

private:
    static QString _getDetailedTimeText(const QDateTime& moment, bool isUpdated, const QDateTime& now);
    static QString _getTimeAgoText(const QDateTime& moment, bool isUpdated);
};

}  // namespace app
