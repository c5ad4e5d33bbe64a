/*
 * Converts a space between its database row, the columns written back and the strings on a card.
 * Reading fills every field and writing sends a subset, so a space that goes through toJson and
 * fromJson loses its id, members and real creation time. The card's texts are made afresh on each
 * call, so its age text moves on with the clock.
 */
#include "app/features/command/models/space_model.h"

#include "app/common/row_reader.h"

namespace app {

SpaceModel SpaceModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "spaces", throwAs<SpaceFormatError>);
    SpaceModel space;
    space.id = row.optionalText("id").value_or(QString());
    space.title = row.optionalText("title").value_or(QString());
    space.description = row.optionalText("description").value_or(QString());
    space.storageId = row.optionalText("storage_id").value_or(QString());
    space.ownerId = row.optionalText("owner_id").value_or(QString());
    // The fallback is the field's own initial value, so this default is set only in the class
    // declaration.
    space.visibility = row.optionalText("visibility").value_or(space.visibility);
    space.category = row.optionalText("category").value_or(space.category);
    space.createdAt = row.optionalTime("created_at").value_or(QDateTime::currentDateTime());
    space.members = row.texts("members");
    return space;
}

QJsonObject SpaceModel::toJson() const {
    return {{QStringLiteral("title"), title},           {QStringLiteral("description"), description},
            {QStringLiteral("storage_id"), storageId},  {QStringLiteral("owner_id"), ownerId},
            {QStringLiteral("visibility"), visibility}, {QStringLiteral("category"), category}};
}

QMap<QString, QString> SpaceModel::toDisplayMap() const {
    // Stays empty for a visibility other than the three below.
    QString label;
    if (visibility == QLatin1String("private"))
        label = QStringLiteral("비공개");
    else if (visibility == QLatin1String("public"))
        label = QStringLiteral("공개");
    else if (visibility == QLatin1String("members_only"))
        label = QStringLiteral("멤버만");
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("description"), description},
            {QStringLiteral("time"), getTimeAgo()},
            {QStringLiteral("visibility"), label},
            {QStringLiteral("owner_id"), ownerId},
            {QStringLiteral("category"), category}};
}

QString SpaceModel::getTimeAgo(const QDateTime& now) const {
    // Whole units by integer division, largest first: 90000 s gives 1 day and 7000 s gives 1 hour.
    // Under 60 s, or with a creation time ahead of `now` (negative seconds), no larger unit passes
    // and the text is "방금 전".
    const qint64 seconds = createdAt.secsTo(now);
    if (seconds / 86400 > 0) return QString::number(seconds / 86400) + QStringLiteral("일 전");
    if (seconds / 3600 > 0) return QString::number(seconds / 3600) + QStringLiteral("시간 전");
    if (seconds / 60 < 1) return QStringLiteral("방금 전");
    return QString::number(seconds / 60) + QStringLiteral("분 전");
}

}  // namespace app
