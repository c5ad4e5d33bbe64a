#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend/embedded/column_rows.h"
#include "platform/backend/embedded/procedure_context.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/embedded/table_schema.h"
#include "platform/backend/query.h"
#include "platform/backend/transport.h"

namespace norv::backend {

// The SQLite side of the embedded transport: one connection, one transaction per request. Not
// thread-safe; the transport uses it from its worker thread only.
class EmbeddedEngine {
public:
    // Opens (creating if needed) `databaseFile` and brings it in line with the declarations of
    // `schemaFolder`.
    EmbeddedEngine(const QString& databaseFile, const QString& schemaFolder);

    Response execute(const Query& query, const QString& userId);
    // The rows of a select of every column of a table (`*`, no count, embedding or single row) whose
    // columns are all texts, ids, times, whole numbers or booleans, as column values: the rows and order
    // execute() gives, under the same rule, without a JSON text per row. None for any other query, or
    // when a cell holds a blob: the caller then asks execute().
    std::optional<ColumnRows> selectColumns(const Query& query, const QString& userId);
    // The same, handed to `piece` as the statement steps, `rowsPerPiece` rows at a time and then the rest
    // (one empty piece for no rows), so that one piece can be read while the next is stepped.
    // False for a query that selectColumns() answers with none; pieces handed before that are to be
    // dropped.
    bool selectColumnPieces(const Query& query, const QString& userId, qsizetype rowsPerPiece,
                            const std::function<void(ColumnRows)>& piece);
    Response rpc(const RpcCall& call, const QString& userId, const Procedure& procedure);

    // Tables written by the last committed request.
    QStringList takeCommittedTables();
    // Per table, the rows written by the last committed request; the tables in the order it first wrote
    // them, so that a table its triggers wrote comes after the one it wrote.
    QList<std::pair<QString, RowChanges>> takeCommittedRows();
    // From the next request on, the rows it writes carry images of these columns, by table (see
    // RowChanges::images). Columns whose values cannot be compared as text, number or boolean are left out.
    void watchColumns(const QHash<QString, QStringList>& columns);
    // Tables other connections wrote since the last call (empty when nothing changed).
    QStringList pollExternalChanges();

    embedded::SqliteConnection& connection() { return *connection_; }
    const embedded::SchemaCatalog& catalog() const { return catalog_; }

private:
    friend class ProcedureContext;
    Response run(const Query& query, const QString& userId);
    // Reads take no write lock, so other processes' writers are not held up by them.
    template <typename Body>
    Response inTransaction(bool writes, Body body);

    Response select(const Query& query, const QString& userId);
    Response insert(const Query& query, const QString& userId, bool upsert);
    Response update(const Query& query, const QString& userId);
    Response remove(const Query& query, const QString& userId);
    QList<qint64> targetRows(const Query& query, const embedded::TableSchema& table, const QString& userId,
                             const QString& operation);
    QJsonArray readRows(const Query& query, const embedded::TableSchema& table, const QString& userId,
                        const QList<qint64>& rowids);
    void checkRule(const embedded::TableSchema& table, const QString& operation, qint64 rowid,
                   const QString& userId);
    void checkForeignKeys(const embedded::TableSchema& table, const QJsonObject& row);
    // The insert rule for the row `values` and the defaults make, before it is written: the hosted database
    // refuses such a row before it looks at keys, so a refused row reveals nothing of the rows it would
    // collide with.
    void checkInsertRule(const embedded::TableSchema& table,
                         const QList<std::pair<QString, QVariant>>& values, const QString& userId);
    // Per target row, the written columns that the table's change limits do not let the user change there,
    // and their stored values before the write; checkGuarded refuses the write when one of them changed.
    struct Guarded {
        QStringList columns;
        QVariant before;
    };
    QHash<qint64, Guarded> guardedColumns(const embedded::TableSchema& table, const QList<qint64>& rowids,
                                          const QStringList& written, const QString& userId);
    void checkGuarded(const embedded::TableSchema& table, const QHash<qint64, Guarded>& guarded,
                      const QString& userId);
    Response shape(const Query& query, QJsonArray rows, int status);
    Response shapeRows(const Query& shape, const QJsonArray& rows);
    void readExternalChanges();
    // In the order of `tables`, then any other written table by name.
    QList<std::pair<QString, RowChanges>> changedRows(
        const QStringList& tables, const QHash<QString, embedded::SqliteConnection::WrittenRows>& written);

    embedded::SchemaCatalog catalog_;
    // Parses long results' rows while the statement steps on (see RowObjects).
    QThreadPool rowParsing_;
    std::unique_ptr<embedded::SqliteConnection> connection_;
    QStringList committed_;
    QList<std::pair<QString, RowChanges>> committedRows_;
    qint64 dataVersion_ = 0;
    qint64 lastChangeId_ = 0;
    QStringList externalTables_;
    // The cells and text bytes of each table's last column-value read: the next read of a list makes room
    // for as much at once instead of growing into it by copies.
    QHash<QString, std::pair<qsizetype, qsizetype>> columnRowsRoom_;
};

}  // namespace norv::backend
