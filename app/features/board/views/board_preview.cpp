/*
 * Reads the text out of a post's content, a JSON array of operations: as a short preview for a
 * card, and in full to match a search.
 */
#include "app/features/board/views/board_preview.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace app {

QString boardPreviewText(const QJsonArray& content) {
    for (const QJsonValue& operation : content) {
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        // The first string ends the search even when it is blank: for "\n" followed by "text" the
        // preview is empty.
        if (insert.isString()) return insert.toString().trimmed();
    }
    return {};
}

namespace {

QString operationText(const QJsonValue& insert) {
    if (insert.isString()) return insert.toString();
    // An embed is searched as its compact JSON, keys included: {"image":"cat"} matches both
    // "image" and "cat".
    if (insert.isObject())
        return QString::fromUtf8(QJsonDocument(insert.toObject()).toJson(QJsonDocument::Compact));
    if (insert.isArray())
        return QString::fromUtf8(QJsonDocument(insert.toArray()).toJson(QJsonDocument::Compact));
    return insert.toVariant().toString();
}

}  // namespace

bool boardPostMatches(const BoardModel& post, const QString& query) {
    const QString wanted = query.toLower();
    if (post.title.toLower().contains(wanted)) return true;
    for (const QJsonValue& operation : post.content) {
        const QJsonObject op = operation.toObject();
        if (!op.contains(QStringLiteral("insert"))) continue;
        if (operationText(op.value(QStringLiteral("insert"))).toLower().contains(wanted)) return true;
    }
    return false;
}

}  // namespace app
