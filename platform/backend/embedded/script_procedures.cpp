/*
 * Implements one stored procedure of the embedded backend as a chain of ordinary queries run
 * through the ProcedureContext. The parameters come in as a JSON object; the script's owner is
 * compared with the calling user, the script row is updated, and its cells are deleted and
 * inserted again. The answer is the updated row with the new cells nested in it. A failed check
 * leaves by throwing a BackendError with a message, a code and an HTTP status, which also ends the
 * sequence of writes.
 */
#include "platform/backend/embedded/script_procedures.h"

#include <QJsonArray>
#include <QJsonObject>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/procedure_context.h"

namespace norv::backend {

namespace {

const QString kFunction = QStringLiteral("update_custom_script");

[[noreturn]] void badParameter(const QString& message) {
    throw BackendError(QStringLiteral("%1: %2").arg(kFunction, message), QStringLiteral("22023"), {}, {},
                       400);
}

// Only an absent key counts as missing. A JSON null is handed back like any value, so a parameter
// that needs a certain type is tested again by the caller.
QJsonValue requiredParameter(const QJsonObject& params, const QString& name) {
    const QJsonValue value = params.value(name);
    if (value.isUndefined()) badParameter(QStringLiteral("%1 is required").arg(name));
    return value;
}

Query whereScript(const QString& table, Operation operation, const QString& column, const QString& scriptId) {
    Query query;
    query.table = table;
    query.operation = operation;
    FilterNode filter;
    filter.column = column;
    filter.op = QStringLiteral("eq");
    filter.value = scriptId;
    query.filters.append(filter);
    return query;
}

// Checks the caller itself (the row rules alone would make another user's call a silent no-op), then
// writes row and cells; the procedure's transaction undoes both when a later step fails.
QJsonValue updateCustomScript(ProcedureContext& context, const QJsonObject& params) {
    const QJsonValue id = requiredParameter(params, QStringLiteral("script_id_param"));
    if (!id.isString()) badParameter(QStringLiteral("script_id_param must be a script id"));
    const QString scriptId = id.toString();
    const QJsonValue cells = requiredParameter(params, QStringLiteral("cells_param"));
    if (!cells.isArray()) badParameter(QStringLiteral("cells_param must be a list of code texts"));
    const QJsonValue now = requiredParameter(params, QStringLiteral("now_param"));

    Query owner =
        whereScript(QStringLiteral("custom_scripts"), Operation::Select, QStringLiteral("id"), scriptId);
    owner.columns = QStringLiteral("user_id");
    const QJsonArray found = context.execute(owner).data.toArray();
    if (found.isEmpty())
        throw BackendError(QStringLiteral("script %1 not found").arg(scriptId), QStringLiteral("P0002"), {},
                           {}, 404);
    // The empty user id is refused first: a null user_id reads as an empty string here and would
    // otherwise equal the id of a caller who is not signed in.
    if (context.userId().isEmpty() ||
        found.first().toObject().value(QStringLiteral("user_id")).toString() != context.userId())
        throw BackendError(QStringLiteral("You can only update your own scripts"), QStringLiteral("42501"),
                           {}, {}, 403);

    Query update =
        whereScript(QStringLiteral("custom_scripts"), Operation::Update, QStringLiteral("id"), scriptId);
    // These required parameters are read only after the owner check, so a call for an unknown or
    // foreign script reports that before it reports a missing name.
    update.values = {
        {QStringLiteral("name"), requiredParameter(params, QStringLiteral("name_param"))},
        {QStringLiteral("description"), params.value(QStringLiteral("description_param"))},
        {QStringLiteral("is_public"), requiredParameter(params, QStringLiteral("is_public_param"))},
        {QStringLiteral("share_level"), requiredParameter(params, QStringLiteral("share_level_param"))},
        {QStringLiteral("updated_at"), now}};
    // QJsonObject drops an undefined value, so a call without description_param would leave the
    // column out of the update and keep the old text. Writing null clears it instead.
    if (update.values.value(QStringLiteral("description")).isUndefined())
        update.values.insert(QStringLiteral("description"), QJsonValue::Null);
    update.returning = true;
    QJsonObject row = context.execute(update).data.toArray().first().toObject();

    // Cells are replaced as a whole, not matched with the old ones. Deleting first keeps old and
    // new rows with the same cell_order from standing side by side.
    context.execute(whereScript(QStringLiteral("custom_script_cells"), Operation::Delete,
                                QStringLiteral("script_id"), scriptId));
    QJsonArray written;
    if (!cells.toArray().isEmpty()) {
        Query insert;
        insert.table = QStringLiteral("custom_script_cells");
        insert.operation = Operation::Insert;
        // The position in the list becomes cell_order: three texts get 0, 1 and 2. An empty list
        // skips the insert and the answer carries an empty array.
        int order = 0;
        for (const QJsonValue& code : cells.toArray())
            insert.rows.append(QJsonObject{{QStringLiteral("script_id"), scriptId},
                                           {QStringLiteral("cell_order"), order++},
                                           {QStringLiteral("code_content"), code},
                                           {QStringLiteral("cell_type"), QStringLiteral("python")},
                                           {QStringLiteral("created_at"), now},
                                           {QStringLiteral("updated_at"), now}});
        insert.returning = true;
        written = context.execute(insert).data.toArray();
    }
    row.insert(QStringLiteral("custom_script_cells"), written);
    return row;
}

}  // namespace

void registerScriptProcedures(EmbeddedTransport& transport) {
    transport.registerProcedure(kFunction, updateCustomScript);
}

}  // namespace norv::backend
