#include "platform/backend/embedded/user_procedures.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/procedure_context.h"

namespace norv::backend {

namespace {

constexpr int kMaxUsers = 50;

QJsonValue searchUsers(ProcedureContext& context, const QJsonObject& params) {
    const QJsonValue queryValue = params.value(QStringLiteral("query_text"));
    if (!queryValue.isString() && !queryValue.isNull() && !queryValue.isUndefined())
        throw BackendError(QStringLiteral("search_users: query_text must be text"), QStringLiteral("22023"),
                           {}, {}, 400);
    const QString needle = queryValue.toString().toLower();
    if (needle.isEmpty() || context.userId().isEmpty()) return QJsonArray();

    // Matching is done here rather than with LIKE so that "%", "_" and "," are plain characters and letter
    // case folds beyond ASCII, as the hosted function's lower() does.
    embedded::SqlParams sqlParams;
    const QString caller = sqlParams.add(context.userId());
    embedded::SqliteStatement statement(
        context.connection(),
        QStringLiteral("SELECT id, user_name, email FROM users WHERE id <> %1 ORDER BY user_name, id")
            .arg(caller),
        sqlParams);
    QStringList ids;
    while (ids.size() < kMaxUsers && statement.step()) {
        if (statement.value(1).toString().toLower().contains(needle) ||
            statement.value(2).toString().toLower().contains(needle))
            ids.append(statement.value(0).toString());
    }
    if (ids.isEmpty()) return QJsonArray();

    Query query;
    query.table = QStringLiteral("users");
    query.columns = QStringLiteral("id, user_name, email, has_avatar, avatar_url");
    FilterNode filter;
    filter.column = QStringLiteral("id");
    filter.op = QStringLiteral("in");
    filter.values = ids;
    query.filters.append(filter);
    QHash<QString, QJsonObject> rows;
    for (const QJsonValue& row : context.execute(query).data.toArray())
        rows.insert(row.toObject().value(QStringLiteral("id")).toString(), row.toObject());
    QJsonArray out;
    for (const QString& id : ids)
        if (rows.contains(id)) out.append(rows.value(id));
    return out;
}

QString uuidParam(const QJsonObject& params, const char* name) {
    const QString value = params.value(QLatin1String(name)).toString();
    if (QUuid::fromString(value).isNull())
        throw BackendError(QStringLiteral("invalid input syntax for type uuid: \"%1\"").arg(value),
                           QStringLiteral("22P02"), {}, {}, 400);
    return value;
}

// A reply's mention of the author of the anonymous comment it answers (a post's or a note's), made for a
// replier who may not learn who that is. The mention is marked so at its insert: the replier never reads it
// back, whatever later happens to the comment, its post or its note (see the mentions' select rule).
QJsonValue mentionAnonymousAuthor(ProcedureContext& context, const QJsonObject& params) {
    if (context.userId().isEmpty())
        throw BackendError(QStringLiteral("permission denied for function mention_anonymous_author"),
                           QStringLiteral("42501"), {}, {}, 401);
    const QString comment = uuidParam(params, "comment_id_param");
    const QString board = uuidParam(params, "board_id_param");
    const QString content = params.value(QStringLiteral("content_param")).toString();
    // The answered comment must be one the caller reads.
    bool readable = false;
    for (const QString& table : {QStringLiteral("comments"), QStringLiteral("note_comments")}) {
        Query query;
        query.table = table;
        query.columns = QStringLiteral("id");
        FilterNode byId;
        byId.column = QStringLiteral("id");
        byId.op = QStringLiteral("eq");
        byId.value = comment;
        FilterNode anonymous;
        anonymous.column = QStringLiteral("is_anonymous");
        anonymous.op = QStringLiteral("is");
        anonymous.value = QStringLiteral("true");
        query.filters = {byId, anonymous};
        readable = readable || !context.execute(query).data.toArray().isEmpty();
    }
    if (!readable)
        throw BackendError(QStringLiteral("no anonymous comment %1").arg(comment), QStringLiteral("P0002"),
                           {}, {}, 404);
    embedded::SqlParams sql;
    const QString id = sql.add(comment);
    const QString caller = sql.add(context.userId());
    embedded::SqliteStatement insert(
        context.connection(),
        QStringLiteral(
            "INSERT INTO mentions (comment_id, from_user_id, to_user_id, board_id, content, "
            "recipient_hidden) SELECT %1, %2, a.author_id, %3, %4, 1 FROM anonymous_authors a WHERE "
            "(a.comment_id = %1 OR "
            "a.note_comment_id = %1) AND a.author_id <> %2")
            .arg(id, caller, sql.add(board), sql.add(content)),
        sql);
    while (insert.step()) {
    }
    return QJsonValue::Null;
}

}  // namespace

void registerUserProcedures(EmbeddedTransport& transport) {
    transport.registerProcedure(QStringLiteral("search_users"), searchUsers);
    transport.registerProcedure(QStringLiteral("mention_anonymous_author"), mentionAnonymousAuthor);
}

}  // namespace norv::backend
