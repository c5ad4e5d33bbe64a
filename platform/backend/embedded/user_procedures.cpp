#include "platform/backend/embedded/user_procedures.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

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

}  // namespace

void registerUserProcedures(EmbeddedTransport& transport) {
    transport.registerProcedure(QStringLiteral("search_users"), searchUsers);
}

}  // namespace norv::backend
