/*
 * Starts a request on one table by filling a Query for the chosen operation and handing it, with
 * the shared transport, to a FilterBuilder. Each call makes a fresh Query and the methods are
 * const, so one builder can start several independent requests. Nothing is sent from here.
 */
#include "platform/backend/query_builder.h"

namespace norv::backend {

QueryBuilder::QueryBuilder(std::shared_ptr<Transport> transport, QString table)
    : transport_(std::move(transport)), table_(std::move(table)) {}

Query QueryBuilder::base(Operation operation) const {
    Query query;
    query.table = table_;
    query.operation = operation;
    return query;
}

FilterBuilder QueryBuilder::select(const QString& columns) const {
    Query query = base(Operation::Select);
    query.columns = columns;
    return FilterBuilder(transport_, std::move(query));
}

FilterBuilder QueryBuilder::insert(const QJsonObject& row) const {
    Query query = base(Operation::Insert);
    query.rows = QJsonArray{row};
    query.defaultToNull = false;
    return FilterBuilder(transport_, std::move(query));
}

FilterBuilder QueryBuilder::insert(const QJsonArray& rows, const InsertOptions& options) const {
    Query query = base(Operation::Insert);
    query.rows = rows;
    query.defaultToNull = options.defaultToNull;
    return FilterBuilder(transport_, std::move(query));
}

FilterBuilder QueryBuilder::update(const QJsonObject& values) const {
    Query query = base(Operation::Update);
    query.values = values;
    return FilterBuilder(transport_, std::move(query));
}

FilterBuilder QueryBuilder::upsert(const QJsonObject& row, const UpsertOptions& options) const {
    // The copy lets defaultToNull be overridden whatever the caller chose, while onConflict and
    // ignoreDuplicates pass through unchanged.
    UpsertOptions one = options;
    one.defaultToNull = false;
    return upsert(QJsonArray{row}, one);
}

FilterBuilder QueryBuilder::upsert(const QJsonArray& rows, const UpsertOptions& options) const {
    Query query = base(Operation::Upsert);
    query.rows = rows;
    query.defaultToNull = options.defaultToNull;
    query.ignoreDuplicates = options.ignoreDuplicates;
    // `user_id, note_id` becomes two trimmed names; an empty string gives an empty list, which
    // stands for the primary key.
    for (const QString& column : options.onConflict.split(u',', Qt::SkipEmptyParts))
        query.onConflict.append(column.trimmed());
    return FilterBuilder(transport_, std::move(query));
}

FilterBuilder QueryBuilder::remove() const {
    // The Query starts without filters, so as it stands it covers the whole table.
    return FilterBuilder(transport_, base(Operation::Delete));
}

// A stream gets the table name and key columns directly, with no Query made here.
StreamBuilder QueryBuilder::stream(const QStringList& primaryKey) const {
    return StreamBuilder(transport_, table_, primaryKey);
}

}  // namespace norv::backend
