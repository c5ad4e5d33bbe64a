#include "app/features/mention/models/mention_model.h"

#include <QJsonValue>

namespace app {

namespace {

[[noreturn]] void malformed(const QString& key, const char* expected) {
    throw MentionFormatError(
        QStringLiteral("mentions.%1: expected %2").arg(key, QLatin1String(expected)).toStdString());
}

bool isMissing(const QJsonValue& value) {
    return value.isNull() || value.isUndefined();
}

QString requiredText(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (!value.isString()) malformed(key, "text");
    return value.toString();
}

bool flag(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (isMissing(value)) return false;
    if (!value.isBool()) malformed(key, "a boolean");
    return value.toBool();
}

}  // namespace

MentionModel MentionModel::fromJson(const QJsonObject& json) {
    MentionModel m;
    m.id = requiredText(json, QStringLiteral("id"));
    m.commentId = requiredText(json, QStringLiteral("comment_id"));
    m.fromUserId = requiredText(json, QStringLiteral("from_user_id"));
    m.toUserId = requiredText(json, QStringLiteral("to_user_id"));
    m.boardId = requiredText(json, QStringLiteral("board_id"));
    m.content = requiredText(json, QStringLiteral("content"));
    const QString created = requiredText(json, QStringLiteral("created_at"));
    m.createdAt = QDateTime::fromString(created, Qt::ISODateWithMs);
    if (!m.createdAt.isValid()) malformed(QStringLiteral("created_at"), "an ISO-8601 time");
    m.isRead = flag(json, QStringLiteral("is_read"));
    m.isAnonymous = flag(json, QStringLiteral("is_anonymous"));
    const QJsonValue anonymousName = json.value(QStringLiteral("anonymous_name"));
    if (!isMissing(anonymousName)) {
        if (!anonymousName.isString()) malformed(QStringLiteral("anonymous_name"), "text");
        m.anonymousName = anonymousName.toString();
    }
    return m;
}

QJsonObject MentionModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("comment_id"), commentId);
    json.insert(QStringLiteral("from_user_id"), fromUserId);
    json.insert(QStringLiteral("to_user_id"), toUserId);
    json.insert(QStringLiteral("board_id"), boardId);
    json.insert(QStringLiteral("created_at"), createdAt.toString(Qt::ISODateWithMs));
    json.insert(QStringLiteral("is_read"), isRead);
    json.insert(QStringLiteral("is_anonymous"), isAnonymous);
    json.insert(QStringLiteral("anonymous_name"), anonymousName ? QJsonValue(*anonymousName) : QJsonValue());
    json.insert(QStringLiteral("content"), content);
    return json;
}

}  // namespace app
