#include "app/features/command/models/space_model.h"

#include <QJsonArray>
#include <QJsonValue>

#include "app/common/backend_time.h"

namespace app {

namespace {

// The value as text; numbers keep their digits, absent and null give `fallback`.
QString text(const QJsonObject& json, const QString& key, const QString& fallback = {}) {
    const QJsonValue value = json.value(key);
    if (value.isString()) return value.toString();
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return fallback;
}

}  // namespace

SpaceModel SpaceModel::fromJson(const QJsonObject& json) {
    SpaceModel space;
    space.id = text(json, QStringLiteral("id"));
    space.title = text(json, QStringLiteral("title"));
    space.description = text(json, QStringLiteral("description"));
    space.storageId = text(json, QStringLiteral("storage_id"));
    space.ownerId = text(json, QStringLiteral("owner_id"));
    space.visibility = text(json, QStringLiteral("visibility"), QStringLiteral("private"));
    space.category = text(json, QStringLiteral("category"), QStringLiteral("내 공간"));
    const QJsonValue created = json.value(QStringLiteral("created_at"));
    space.createdAt =
        created.isString() ? parseBackendTime(created.toString()) : QDateTime::currentDateTime();
    for (const QJsonValue& member : json.value(QStringLiteral("members")).toArray())
        space.members.append(member.toString());
    return space;
}

QJsonObject SpaceModel::toJson() const {
    return {{QStringLiteral("title"), title},           {QStringLiteral("description"), description},
            {QStringLiteral("storage_id"), storageId},  {QStringLiteral("owner_id"), ownerId},
            {QStringLiteral("visibility"), visibility}, {QStringLiteral("category"), category}};
}

QMap<QString, QString> SpaceModel::toDisplayMap() const {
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
    const qint64 seconds = createdAt.secsTo(now);
    if (seconds / 86400 > 0) return QString::number(seconds / 86400) + QStringLiteral("일 전");
    if (seconds / 3600 > 0) return QString::number(seconds / 3600) + QStringLiteral("시간 전");
    if (seconds / 60 < 1) return QStringLiteral("방금 전");
    return QString::number(seconds / 60) + QStringLiteral("분 전");
}

}  // namespace app
