/*
 * Words the age of a post in Korean, marked as written or edited. Both entry points first decide
 * whether the post counts as edited, then measure from the update or else from the writing. Below
 * a week they share the same short text; after that the detailed form gives weeks and then a date,
 * the display form weeks, months and years.
 */
#include "app/features/board/views/time_utils.h"

#include "app/common/backend_time.h"

namespace app {

namespace {

// Whether the post counts as edited: its update lies more than one whole minute after its writing.
bool isEditedPost(const QDateTime& createdAt, const QDateTime& updatedAt) {
    // Integer division drops the remainder: 119 seconds give 1 and do not count, 120 give 2 and
    // do.
    return createdAt.secsTo(updatedAt) / 60 > 1;
}

// The age in whole seconds against `now`; a moment in the future is younger than a minute.
qint64 ageSeconds(const QDateTime& moment, const QDateTime& now) {
    return moment.secsTo(now);
}

// 방금, 분, 시간 and 일 below a week; none from a week on.
QString shortPostAge(qint64 seconds) {
    // Units are cut off, not rounded: 3599 seconds are 59분, and 604799 are still 6일.
    if (seconds < 60) return QStringLiteral("방금");
    if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("분");
    if (seconds < 86400) return QString::number(seconds / 3600) + QStringLiteral("시간");
    if (seconds / 86400 < 7) return QString::number(seconds / 86400) + QStringLiteral("일");
    return {};
}

}  // namespace

QString TimeUtils::getDetailedTime(const QDateTime& createdAt, const QDateTime& updatedAt) {
    return getDetailedTime(createdAt, updatedAt, localNow());
}

// Takes the current moment as an argument, so the result does not depend on the clock.
QString TimeUtils::getDetailedTime(const QDateTime& createdAt, const QDateTime& updatedAt,
                                   const QDateTime& now) {
    const bool edited = isEditedPost(createdAt, updatedAt);
    return _getDetailedTimeText(edited ? updatedAt : createdAt, edited, now);
}

QString TimeUtils::getDisplayTime(const QDateTime& createdAt, const QDateTime& updatedAt) {
    const bool edited = isEditedPost(createdAt, updatedAt);
    return _getTimeAgoText(edited ? updatedAt : createdAt, edited);
}

QString TimeUtils::_getDetailedTimeText(const QDateTime& moment, bool isUpdated, const QDateTime& now) {
    const qint64 seconds = ageSeconds(moment, now);
    const qint64 days = seconds / 86400;
    QString text = shortPostAge(seconds);
    // 27 days give 3주; from 28 on the date is used.
    if (text.isEmpty() && days < 28) text = QString::number(days / 7) + QStringLiteral("주");
    if (text.isEmpty()) {
        const QDate date = moment.toLocalTime().date();
        text = QStringLiteral("%1년 %2월 %3일")
                   .arg(date.toString(QStringLiteral("yy")))
                   .arg(date.month())
                   .arg(date.day());
    }
    if (!isUpdated) return text + QStringLiteral("전 작성됨");
    // From 28 days on the text is a date, which takes "에" (on) instead of "전" (ago).
    return text + (days < 28 ? QStringLiteral("전 수정됨") : QStringLiteral("에 수정됨"));
}

QString TimeUtils::_getTimeAgoText(const QDateTime& moment, bool isUpdated) {
    const qint64 seconds = ageSeconds(moment, localNow());
    const qint64 days = seconds / 86400;
    QString text = shortPostAge(seconds);
    if (text.isEmpty()) {
        // Months count as 30 days and years as 365: 29 days give 4주, 30 give 1달, 364 give 12달 and
        // 365 give 1년.
        if (days < 30)
            text = QString::number(days / 7) + QStringLiteral("주");
        else if (days < 365)
            text = QString::number(days / 30) + QStringLiteral("달");
        else
            text = QString::number(days / 365) + QStringLiteral("년");
    }
    return text + (isUpdated ? QStringLiteral("전 수정됨") : QStringLiteral("전 작성됨"));
}

}  // namespace app
