#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <memory>

#include "platform/backend/filter_builder.h"
#include "platform/backend/stream_builder.h"
#include "platform/backend/transport.h"

namespace norv::backend {

struct InsertOptions {
    // Keys missing from some rows of a bulk insert become null (false: the column default).
    bool defaultToNull = true;
};

struct UpsertOptions {
    QString onConflict;  // comma-separated unique columns; empty: the primary key
    bool ignoreDuplicates = false;
    bool defaultToNull = true;
};

// The first step of a request on one table: what to do with it.
class QueryBuilder {
public:
    QueryBuilder(std::shared_ptr<Transport> transport, QString table);

    FilterBuilder select(const QString& columns = QStringLiteral("*")) const;
    // One row: keys it leaves out take the column default.
    FilterBuilder insert(const QJsonObject& row) const;
    FilterBuilder insert(const QJsonArray& rows, const InsertOptions& options = {}) const;
    FilterBuilder update(const QJsonObject& values) const;
    FilterBuilder upsert(const QJsonObject& row, const UpsertOptions& options = {}) const;
    FilterBuilder upsert(const QJsonArray& rows, const UpsertOptions& options = {}) const;
    // `delete` is a C++ keyword.
    FilterBuilder remove() const;

    // A realtime list of the table's rows matching the stream's filter; `primaryKey` names the key columns.
    StreamBuilder stream(const QStringList& primaryKey) const;

    const QString& table() const { return table_; }

private:
    Query base(Operation operation) const;

    std::shared_ptr<Transport> transport_;
    QString table_;
};

}  // namespace norv::backend
