/*
 * Answers table queries and procedure calls from one SQLite connection, with the status codes,
 * error codes and texts of PostgREST and PostgreSQL. A request enters through execute() or rpc()
 * and runs inside inTransaction(), which logs the written tables in _changes and keeps the
 * committed tables and rows until the take functions fetch them. SelectCompiler turns queries and
 * access rules into SQL. Writes are checked against those rules, and a thrown error rolls the
 * whole request back. The column reads run outside that path and decline queries they cannot
 * serve, which then belong to execute(). pollExternalChanges() uses the same log to learn which
 * tables other connections wrote.
 */
#include "platform/backend/embedded/embedded_engine.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/object_store.h"
#include "platform/backend/embedded/row_objects.h"
#include "platform/backend/embedded/schema_migrator.h"
#include "platform/backend/embedded/select_compiler.h"
#include "platform/backend/embedded/value_codec.h"
#include "platform/system/owner_only.h"

namespace norv::backend {

using namespace embedded;

namespace {

// Alias of the outermost table. The SQL written around a compiled query has to use the alias that
// was passed to compile(), because the compiled conditions name their columns through it.
const QString kTop = QStringLiteral("t0");

// Row ids as one JSON array, bound as a single parameter and unpacked by json_each: rows 3 and 7
// become [3,7]. The statement text stays the same for one row or thousands, clear of SQLite's
// limit on bound variables. An empty list gives [], which matches no row.
QString idList(const QList<qint64>& rowids) {
    QJsonArray ids;
    for (qint64 id : rowids) ids.append(id);
    return QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
}

// A null is spelled out, since toString() would leave an empty gap in the error's detail text.
QString displayValue(const QVariant& value) {
    return value.isNull() ? QStringLiteral("null") : value.toString();
}

// Raised for a refused write: 42501 is PostgreSQL's code for insufficient privilege. The status
// depends on who asks: 401 without a user id, 403 for a signed-in user. Thrown inside
// inTransaction(), it also undoes what the request has written so far.
[[noreturn]] void rowSecurityError(const TableSchema& table, const QString& userId) {
    throw BackendError(
        QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table.name),
        QStringLiteral("42501"), {}, {}, userId.isEmpty() ? 401 : 403);
}

[[noreturn]] void unknownWriteColumn(const TableSchema& table, const QString& column) {
    throw BackendError(
        QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(column, table.name),
        QStringLiteral("PGRST204"), {}, {}, 400);
}

// The table a write goes to: a view is read only.
const TableSchema& writeTarget(const SchemaCatalog& catalog, const QString& name) {
    const TableSchema& table = catalog.require(name);
    if (table.isView())
        throw BackendError(
            QStringLiteral("cannot change view \"%1\"").arg(table.name), QStringLiteral("55000"),
            QStringLiteral("Views are read only here; write to \"%1\".").arg(table.viewOf), {}, 400);
    return table;
}

// Written values in storage form; counter columns are derived and never taken from a client.
QList<std::pair<QString, QVariant>> storedValues(const TableSchema& table, const QJsonObject& row) {
    QList<std::pair<QString, QVariant>> values;
    // The unknown column check comes before the counter check: a misspelt name fails the request,
    // while a counter column is dropped without an error. The list can therefore end up empty,
    // which insert() answers with DEFAULT VALUES and update() by writing nothing.
    for (auto it = row.begin(); it != row.end(); ++it) {
        const ColumnSchema* column = table.column(it.key());
        if (!column) unknownWriteColumn(table, it.key());
        if (column->counter) continue;
        values.append({column->name, value_codec::fromJson(*column, it.value())});
    }
    return values;
}

// A new anonymous row keeps its author apart: the row stores no author, and whether the signed-in user is to
// be recorded as its author is returned. Naming another user as the author is refused.
bool takeAnonymousAuthor(const TableSchema& table, QJsonObject& row, const QString& userId) {
    // Only a JSON true makes the row anonymous; a missing, null or false flag leaves the row
    // untouched and returns false.
    if (!table.anonymousAuthor || row.value(table.anonymousAuthor->when) != QJsonValue(true)) return false;
    const QJsonValue given = row.value(table.anonymousAuthor->column);
    if (!given.isNull() && !given.isUndefined() && given.toString() != userId)
        rowSecurityError(table, userId);
    // Written as an explicit null even when the request had no author, so that no column default
    // can fill it in. Without a signed-in user the row is still stored, but the false returned
    // means no author is recorded anywhere.
    row.insert(table.anonymousAuthor->column, QJsonValue::Null);
    return !userId.isEmpty();
}

// SQLite names the columns of a failed unique constraint ("UNIQUE constraint failed: t.a, t.b");
// the hosted error names the constraint and the duplicate key.
[[noreturn]] void duplicateKeyError(const TableSchema& table, const BackendError& error,
                                    const QList<std::pair<QString, QVariant>>& values,
                                    SqliteConnection& connection, const QList<qint64>& rowids) {
    // For "UNIQUE constraint failed: t.a, t.b" the part after the first colon is split at the
    // commas and each piece loses its table name, leaving a and b.
    QStringList columns;
    for (const QString& part : error.details.section(u':', 1).split(u',', Qt::SkipEmptyParts))
        columns.append(part.trimmed().section(u'.', 1));
    // PostgreSQL's default constraint names: a clash on the primary key of t is t_pkey, one on the
    // unique columns a and b is t_a_b_key. The comparison with the primary key depends on column
    // order.
    QString name = table.primaryKey == columns
                       ? table.name + QStringLiteral("_pkey")
                       : table.name + u'_' + columns.join(u'_') + QStringLiteral("_key");
    QStringList shown;
    for (const QString& column : columns) {
        QVariant value;
        bool found = false;
        for (const auto& [key, v] : values)
            if (key == column) value = v, found = true;
        // A key column the request did not write still has its old value in the updated row,
        // because SQLite has undone the failed statement. With several rows it is unclear which
        // one clashed, and an insert passes no row ids at all, so the column is then shown as
        // null.
        if (!found && rowids.size() == 1)
            value = connection.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = %3")
                                          .arg(quoteIdentifier(column), quoteIdentifier(table.name))
                                          .arg(rowids.first()));
        shown.append(displayValue(value));
    }
    throw BackendError(QStringLiteral("duplicate key value violates unique constraint \"%1\"").arg(name),
                       QStringLiteral("23505"),
                       QStringLiteral("Key (%1)=(%2) already exists.")
                           .arg(columns.join(QStringLiteral(", ")), shown.join(QStringLiteral(", "))),
                       {}, 409);
}

}  // namespace

// The order of the steps matters: the folder must exist before SQLite opens a file in it, the
// tables must match the catalog before they are used, and the change counters are read last so
// that start-up work is not taken for news.
EmbeddedEngine::EmbeddedEngine(const QString& databaseFile, const QString& schemaFolder)
    : catalog_(SchemaCatalog::loadFolder(schemaFolder)) {
    // One thread beside the engine's: a long result's batches are parsed one after another as it steps, and
    // by the engine's thread too once it has stepped to the end (see RowObjects). More threads would parse
    // sooner, but each leaves freed memory of its own held by the allocator.
    rowParsing_.setMaxThreadCount(1);
    owner_only::makeFolder(QFileInfo(databaseFile).absolutePath());
    connection_ = std::make_unique<SqliteConnection>(databaseFile);
    SchemaMigrator::migrate(*connection_, catalog_);
    ObjectStore::attachObjects(*connection_, databaseFile);
    // Drops the marks left by the migration; they belong to no request.
    connection_->takeWrittenTables();
    // Starting points for pollExternalChanges(): only what other connections commit after this is
    // reported. An empty log has no highest id, so coalesce() starts it at 0.
    dataVersion_ = connection_->scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    lastChangeId_ =
        connection_->scalar(QStringLiteral("SELECT coalesce(max(id), 0) FROM _changes")).toLongLong();
}

// Runs `body` between BEGIN and COMMIT and returns its response. An exception from the body, the
// log or the commit rolls back and is passed on. `writes` must be true for a body that may write,
// so that the lock is held before it reads. Each successful call replaces the committed lists,
// even a read with empty ones, so they have to be taken before the next transaction.
template <typename Body>
Response EmbeddedEngine::inTransaction(bool writes, Body body) {
    // Clears marks left by statements that ran outside a transaction or by the previous one's log
    // entries, which would otherwise be reported as written here.
    connection_->takeWrittenTables();
    connection_->takeWrittenRows();
    connection_->exec(QStringLiteral("BEGIN"));
    try {
        // The write lock of the tables' file is taken at once, so that the transaction never has to turn a
        // read into a write. BEGIN IMMEDIATE would take that of the attached storage file too, which the
        // engine only reads: every table write would wait for an upload being stored, and fail after the busy
        // timeout.
        if (writes) connection_->exec(QStringLiteral("DELETE FROM main._changes WHERE 0"));
        Response response = body();
        // Taken before the log is written, so the entries added to _changes below are not in the
        // list. If it is empty, the log is left alone.
        const QStringList tables = connection_->takeWrittenTables();
        // Read inside the transaction: after it, the rowids of rows deleted since may name other rows.
        QList<std::pair<QString, RowChanges>> rows = changedRows(tables, connection_->takeWrittenRows());
        if (!tables.isEmpty()) {
            // The write lock is ours: every change row before ours is another connection's, and none can
            // slip in between, so the log position may skip over our own rows.
            readExternalChanges();
            for (const QString& table : tables) {
                SqlParams params;
                const QString name = params.add(table);
                connection_->exec(
                    QStringLiteral("INSERT INTO _changes (\"table\", at) VALUES (%1, norv_now())").arg(name),
                    params);
            }
            // The last insert was the newest log row, so this moves the position past this
            // connection's own entries, and readExternalChanges() will not report them as foreign.
            lastChangeId_ = connection_->scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
            // Keeps the log short: with a highest id of 2500, entries up to 1500 go and the newest
            // 1000 ids remain for connections that have not polled yet.
            connection_->exec(
                QStringLiteral("DELETE FROM _changes WHERE id <= (SELECT max(id) FROM _changes) - 1000"));
        }
        connection_->exec(QStringLiteral("COMMIT"));
        // Set only once COMMIT has succeeded, so listeners are not told of rows that were rolled
        // back.
        committed_ = tables;
        committedRows_ = std::move(rows);
        return response;
    } catch (...) {
        // The marks describe writes that are about to be undone, so they are thrown away before
        // the rollback.
        connection_->takeWrittenTables();
        connection_->takeWrittenRows();
        try {
            connection_->exec(QStringLiteral("ROLLBACK"));
        } catch (const BackendError&) {
            // The failure being reported matters more than a rollback that found no transaction.
        }
        throw;
    }
}

// Reads get a transaction too: select() may run a count and then a row query, and both have to see
// the same snapshot for the range and the 206 status to agree.
Response EmbeddedEngine::execute(const Query& query, const QString& userId) {
    return inTransaction(query.operation != Operation::Select, [&] { return run(query, userId); });
}

// Opens no transaction itself, since SQLite does not nest BEGIN; execute() provides it. Insert and
// upsert share one function, told apart by the last argument.
Response EmbeddedEngine::run(const Query& query, const QString& userId) {
    switch (query.operation) {
        case Operation::Select:
            return select(query, userId);
        case Operation::Insert:
            return insert(query, userId, false);
        case Operation::Upsert:
            return insert(query, userId, true);
        case Operation::Update:
            return update(query, userId);
        case Operation::Delete:
            return remove(query, userId);
    }
    return {};
}

// Fits rows to the cardinality asked for. Many takes the array as it is, one row is unwrapped into
// an object, and MaybeSingle turns no rows into null; everything else is a 406. The writing
// functions also call it with an empty array just to raise that error for Single. As it throws
// inside the transaction, a write that hit the wrong number of rows is undone.
Response EmbeddedEngine::shape(const Query& query, QJsonArray rows, int status) {
    Response response;
    response.status = status;
    if (query.cardinality == Cardinality::Many) {
        response.data = rows;
        return response;
    }
    if (rows.size() == 1) {
        response.data = rows.first();
        return response;
    }
    if (query.cardinality == Cardinality::MaybeSingle && rows.isEmpty()) {
        response.data = QJsonValue::Null;
        return response;
    }
    if (query.cardinality == Cardinality::MaybeSingle)
        throw BackendError(
            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
            QStringLiteral("PGRST116"),
            QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row")
                .arg(rows.size()),
            {}, 406);
    throw BackendError(QStringLiteral("Cannot coerce the result to a single JSON object"),
                       QStringLiteral("PGRST116"),
                       QStringLiteral("The result contains %1 rows").arg(rows.size()), {}, 406);
}

Response EmbeddedEngine::select(const Query& query, const QString& userId) {
    const TableSchema& table = catalog_.require(query.table);
    SqlParams params;
    SelectCompiler compiler(catalog_, params, userId);
    const SelectCompiler::Compiled compiled = compiler.compile(query, table, kTop);
    // Holds the filters but neither limit nor offset, so the count below covers all matching rows
    // and not just the requested page.
    const QString from =
        QStringLiteral("FROM %1 AS %2 WHERE %3").arg(compiler.source(table), kTop, compiled.where);
    std::optional<qint64> count;
    if (query.count != CountOption::None)
        count = connection_->scalar(QStringLiteral("SELECT count(*) ") + from, params).toLongLong();
    QJsonArray rows;
    // A head request skips the row query; it is answered with the count and status alone.
    if (!query.head) {
        SqliteStatement statement(*connection_, compiler.rowsSql(compiled, table, kTop), params);
        RowObjects objects(rowParsing_);
        while (statement.step()) {
            // SQLite's text pointer is valid only until the next step(), so add() must be finished
            // with it, or hold its own copy, when it returns.
            const auto [text, size] = statement.utf8(0);
            objects.add(text, size);
        }
        rows = objects.take();
    }
    int status = 200;
    if (count) {
        // SQLite reads a negative offset as none; so does the count, which must not wrap on it.
        const qint64 offset = std::max<qint64>(0, query.offset.value_or(0));
        // An offset of 10 into 10 rows is refused, since nothing is left to show. Offset 0 passes
        // even for an empty result, which is a normal answer and not a range error.
        if (offset > 0 && offset >= *count)
            throw BackendError(QStringLiteral("Requested range not satisfiable"), QStringLiteral("PGRST103"),
                               QStringLiteral("An offset of %1 was requested, but there are only %2 rows.")
                                   .arg(offset)
                                   .arg(*count),
                               {}, 416);
        // A page that leaves rows out is partial content, as the hosted service answers.
        const qint64 shown =
            query.head ? std::max<qint64>(0, std::min(*count - offset, query.limit.value_or(*count)))
                       : qint64(rows.size());
        // With 25 rows, offset 20 and limit 10, a head request works out min(5, 10) = 5 rows
        // shown; the end is reached, but the 20 skipped rows still make it a 206. Offset 0 and
        // limit 10 give 10 < 25, also 206. Only a page holding all 25 stays 200.
        if (offset + shown < *count || offset > 0) status = 206;
    }
    // A head request bypasses shape(), so a Single cardinality is not enforced on it.
    Response response =
        query.head ? Response{QJsonValue::Null, std::nullopt, status} : shape(query, rows, status);
    response.count = count;
    return response;
}

// Asks for pieces of unlimited size, so the callback runs once and the single piece is the whole
// result. nullopt means that the query or one of its values does not fit this form and execute()
// has to answer.
std::optional<ColumnRows> EmbeddedEngine::selectColumns(const Query& query, const QString& userId) {
    std::optional<ColumnRows> whole;
    if (!selectColumnPieces(query, userId, std::numeric_limits<qsizetype>::max(),
                            [&](ColumnRows piece) { whole = std::move(piece); }))
        return std::nullopt;
    return whole;
}

// Reads a plain "select *" as typed cells over one shared byte buffer, without building JSON, and
// hands them over in pieces of at most rowsPerPiece rows. False means that execute() has to answer
// instead. This can come after pieces were already delivered, when a later row holds a blob or too
// much text, so a caller must then discard what it received. `piece` is called while the statement
// is still open.
bool EmbeddedEngine::selectColumnPieces(const Query& query, const QString& userId, qsizetype rowsPerPiece,
                                        const std::function<void(ColumnRows)>& piece) {
    // Filters, order, limit and offset are fine, since they only choose rows. A count, a single
    // object, chosen columns or ranges on embedded resources need the response that select()
    // builds.
    if (query.operation != Operation::Select || query.head || query.count != CountOption::None ||
        query.cardinality != Cardinality::Many || query.columns.trimmed() != QLatin1String("*") ||
        !query.resourceRanges.isEmpty())
        return false;
    const embedded::TableSchema* table = &catalog_.require(query.table);
    if (table->isView()) return false;
    QStringList outputs;
    QList<bool> flags;
    for (const embedded::ColumnSchema& column : table->columns) {
        const QString ref = quoteIdentifier(kTop) + u'.' + quoteIdentifier(column.name);
        switch (column.type) {
            case embedded::ColumnType::Bool:
                // True or false as the JSON row reads the stored value, or null.
                outputs.append(
                    QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN %1 THEN 1 ELSE 0 END").arg(ref));
                // Remembered per column, because the CASE above yields an integer and the value
                // alone no longer tells a boolean 1 from a number 1.
                flags.append(true);
                break;
            case embedded::ColumnType::Uuid:
            case embedded::ColumnType::Text:
            case embedded::ColumnType::Int4:
            case embedded::ColumnType::Int8:
            case embedded::ColumnType::Timestamptz:
            case embedded::ColumnType::Timestamp:
            case embedded::ColumnType::Date:
                outputs.append(ref);
                flags.append(false);
                break;
            // All columns are read, so a single one of another type sends the whole query to
            // execute(), before any row has been read.
            default:
                return false;
        }
    }
    SqlParams params;
    SelectCompiler compiler(catalog_, params, userId);
    SelectCompiler::Compiled compiled = compiler.compile(query, *table, kTop);
    // The compiled conditions, order and limit are kept; only the JSON expression gives way to the
    // plain column list. `outputs`, `flags` and `columns` are all built from table->columns in the
    // same order, so index c means the same column in each.
    compiled.rowJson = outputs.join(QStringLiteral(", "));
    QStringList columns;
    for (const embedded::ColumnSchema& column : table->columns) columns.append(column.name);
    // One statement reads one snapshot: no transaction is needed around it.
    SqliteStatement statement(*connection_, compiler.rowsSql(compiled, *table, kTop), params);
    const int count = int(flags.size());
    // Room for as much as the table's last read gave (a list read again is read as long), and for a few
    // hundred rows at least: growing into a long list copies it several times over.
    constexpr qsizetype kRowsAtFirst = 256;
    // Remembered per table, not per query, and used only as a guess for the buffer sizes: a wrong
    // guess costs memory or copying but does not change the result.
    const auto [roomCells, roomBytes] = columnRowsRoom_.value(query.table, {0, 0});
    const qsizetype pieceRows = std::max<qsizetype>(1, rowsPerPiece);
    // The division tests for overflow before multiplying: selectColumns() passes the largest
    // possible row count, which times the columns would wrap. 1000 rows of 8 columns give 8000
    // cells. A count of 0 is caught first, as it would divide by zero.
    const qsizetype pieceCells = count == 0 || pieceRows > std::numeric_limits<qsizetype>::max() / count
                                     ? std::numeric_limits<qsizetype>::max()
                                     : pieceRows * count;
    const auto startPiece = [&] {
        ColumnRows rows;
        rows.columns = columns;
        // Example with 8 columns, pieces of 1000 rows and a last read of 40000 cells and 400000
        // bytes: max(2048, 40000) is cut to the piece's 8000 cells, and the bytes scale to 400000
        // * 8000 / 40000 = 80000. The scaling is done in double so that the product cannot
        // overflow.
        const qsizetype cells = std::min(std::max(kRowsAtFirst * count, roomCells), pieceCells);
        rows.cells.reserve(cells);
        // Bytes in the measure the last read had per cell, with room for a few hundred rows of short texts.
        const qsizetype bytes =
            roomCells > 0 ? qsizetype(double(roomBytes) * double(cells) / double(roomCells)) : cells * 16;
        // Resized rather than reserved, because the cells' text is copied straight into the
        // buffer. `used` marks how much of it is real, and the rest is cut off before the piece is
        // handed over.
        rows.bytes.resize(std::max(kRowsAtFirst * count * 16, bytes));
        return rows;
    };
    ColumnRows rows = startPiece();
    qsizetype used = 0;  // bytes of `rows.bytes` holding cells' text
    qsizetype totalCells = 0, totalBytes = 0;
    while (statement.step()) {
        // Checked before a row is added, so pieces hold whole rows and a new one starts only when
        // there is a row for it: 3 rows in pieces of 3 make one piece, not a second empty one.
        // Cell positions count from the start of their own piece, hence `used` goes back to 0.
        if (rows.cells.size() + count > pieceCells) {
            totalCells += rows.cells.size();
            totalBytes += used;
            rows.bytes.truncate(used);
            piece(std::exchange(rows, startPiece()));
            used = 0;
        }
        // Doubled when it runs out: a list given room ahead grows only by what each append needs.
        if (rows.cells.size() + count > rows.cells.capacity()) rows.cells.reserve(rows.cells.capacity() * 2);
        for (int c = 0; c < count; ++c) {
            ColumnRows::Cell cell;
            // The storage class is read before the text: reading the text may convert the value.
            const int type = statement.type(c);
            switch (type) {
                // A null leaves the cell as it was constructed and takes no bytes.
                case SQLITE_NULL:
                    break;
                case SQLITE_BLOB:
                    // The JSON row cannot hold it either: execute() answers as it does.
                    return false;
                default: {
                    const auto [text, size] = statement.utf8(c);
                    if (flags[c]) {
                        cell.kind = ColumnRows::Kind::Bool;
                        cell.flag = size == 1 && text[0] == '1';
                        break;
                    }
                    // The kind follows the stored value and not the declared column type, since
                    // SQLite may keep a value of another storage class in a column.
                    cell.kind = type == SQLITE_INTEGER ? ColumnRows::Kind::Integer
                                : type == SQLITE_FLOAT ? ColumnRows::Kind::Real
                                                       : ColumnRows::Kind::Text;
                    // Cells address four gigabytes of text: a result past that is left to execute().
                    if (quint64(used) + quint64(size) > std::numeric_limits<quint32>::max()) return false;
                    cell.begin = quint32(used);
                    cell.size = quint32(size);
                    // Copied into room made ahead, doubled when it runs out: an append per cell costs more.
                    if (used + size > rows.bytes.size())
                        rows.bytes.resize(std::max(rows.bytes.size() * 2, used + size));
                    // An empty text may come without a usable pointer, which memcpy must not be
                    // given even for zero bytes.
                    if (size > 0) std::memcpy(rows.bytes.data() + used, text, size_t(size));
                    used += size;
                }
            }
            rows.cells.append(cell);
        }
    }
    totalCells += rows.cells.size();
    totalBytes += used;
    // Recorded only after a complete read; one abandoned halfway keeps the earlier figures.
    columnRowsRoom_.insert(query.table, {totalCells, totalBytes});
    rows.bytes.truncate(used);
    // The last piece is handed over even without rows, so an empty table still yields one piece
    // carrying the column names.
    piece(std::move(rows));
    return true;
}

// Reads written rows back in the form the query selects, in the order of `rowids`. The query's
// filters are dropped because the write may have made them false: a row updated to done = true no
// longer matches the filter done = false that found it. Limit and offset would likewise leave out
// rows that were written.
QJsonArray EmbeddedEngine::readRows(const Query& query, const TableSchema& table, const QString& userId,
                                    const QList<qint64>& rowids) {
    Query read = query;
    read.filters.clear();
    read.order.clear();
    read.limit.reset();
    read.offset.reset();
    SqlParams params;
    SelectCompiler compiler(catalog_, params, userId);
    const SelectCompiler::Compiled compiled = compiler.compile(read, table, kTop);
    const QString ids = params.add(idList(rowids));
    SqliteStatement statement(
        *connection_,
        QStringLiteral(
            "SELECT %1._rowid, %2 FROM %3 AS %1 WHERE %1._rowid IN (SELECT value FROM json_each(%4))")
            .arg(kTop, compiled.rowJson, compiler.source(table), ids),
        params);
    // IN promises no order, so the rows are collected by id and then laid out along `rowids`. An
    // id listed twice, as when an upsert merges two entries into one row, is answered twice with
    // the row's final state.
    QHash<qint64, QJsonObject> byId;
    while (statement.step()) byId.insert(statement.value(0).toLongLong(), statement.jsonObject(1));
    QJsonArray rows;
    for (qint64 id : rowids) {
        // The hosted database checks returned rows against the select rule too.
        if (!byId.contains(id)) rowSecurityError(table, userId);
        rows.append(byId.value(id));
    }
    return rows;
}

// Evaluates the rule of `operation` on the row as it is stored now, so the result depends on
// whether it is called before or after the write. The table is aliased to its own name, through
// which the rule refers to its columns. A rule that yields null, or a row that is not there,
// counts as refused.
void EmbeddedEngine::checkRule(const TableSchema& table, const QString& operation, qint64 rowid,
                               const QString& userId) {
    SqlParams params;
    SelectCompiler compiler(catalog_, params, userId);
    const QString rule = compiler.rule(table, operation);
    const QString row = params.add(rowid);
    const QVariant ok = connection_->scalar(QStringLiteral("SELECT %1 FROM %2 AS %2 WHERE rowid = %3")
                                                .arg(rule, quoteIdentifier(table.name), row),
                                            params);
    if (ok.isNull() || ok.toLongLong() == 0) rowSecurityError(table, userId);
}

namespace {

// Joins the stored values of `columns` into one comparable text. quote() keeps different values
// apart, a null from the text 'NULL' and 1 from '1', and keeps a null from turning the whole
// concatenation null: null and a become NULL,'a'.
QVariant storedText(SqliteConnection& connection, const TableSchema& table, const QStringList& columns,
                    qint64 rowid) {
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(QStringLiteral("quote(%1)").arg(quoteIdentifier(column)));
    SqlParams params;
    const QString row = params.add(rowid);
    return connection.scalar(
        QStringLiteral("SELECT %1 FROM %2 WHERE rowid = %3")
            .arg(quoted.join(QStringLiteral(" || ',' || ")), quoteIdentifier(table.name), row),
        params);
}

}  // namespace

// Finds, for each row, the written columns this user may not change and notes their present text.
// It must run before the write, since the limits' conditions look at the old row; checkGuarded()
// compares afterwards. Rows with nothing to guard are left out of the result.
QHash<qint64, EmbeddedEngine::Guarded> EmbeddedEngine::guardedColumns(const TableSchema& table,
                                                                      const QList<qint64>& rowids,
                                                                      const QStringList& written,
                                                                      const QString& userId) {
    QHash<qint64, Guarded> guarded;
    if (table.updateLimits.isEmpty() || written.isEmpty()) return guarded;
    for (qint64 rowid : rowids) {
        SqlParams params;
        SelectCompiler compiler(catalog_, params, userId);
        QStringList conditions;
        for (const ChangeLimit& limit : table.updateLimits) conditions.append(compiler.condition(limit.when));
        const QString row = params.add(rowid);
        SqliteStatement statement(
            *connection_,
            QStringLiteral("SELECT %1 FROM %2 AS %2 WHERE rowid = %3")
                .arg(conditions.join(QStringLiteral(", ")), quoteIdentifier(table.name), row),
            params);
        if (!statement.step()) continue;
        QSet<QString> allowed;
        bool everything = false;
        for (int i = 0; i < table.updateLimits.size(); ++i) {
            // A condition that is false or null grants nothing. Those that hold add up, and one
            // without columns opens the whole row.
            if (statement.value(i).toLongLong() == 0) continue;
            const ChangeLimit& limit = table.updateLimits.at(i);
            everything = everything || limit.columns.isEmpty();
            for (const QString& column : limit.columns) allowed.insert(column);
        }
        if (everything) continue;
        Guarded entry;
        // If the user meets only a limit that allows title and writes title and pinned, pinned is
        // guarded. If no limit holds, all written columns are.
        for (const QString& column : written)
            if (!allowed.contains(column)) entry.columns.append(column);
        if (entry.columns.isEmpty()) continue;
        entry.before = storedText(*connection_, table, entry.columns, rowid);
        guarded.insert(rowid, entry);
    }
    return guarded;
}

// Refuses the request if a guarded column now differs from its text before the write. Naming such
// a column is allowed as long as its value stays the same, so a client can send back a whole row
// with one permitted change.
void EmbeddedEngine::checkGuarded(const TableSchema& table, const QHash<qint64, Guarded>& guarded,
                                  const QString& userId) {
    for (auto it = guarded.begin(); it != guarded.end(); ++it)
        if (storedText(*connection_, table, it->columns, it.key()) != it->before)
            rowSecurityError(table, userId);
}

// Tests the insert rule on a row that is not stored yet: a one-row subquery under the table's name
// supplies the given value, else the column's default, else NULL. This way a refusal comes before
// the insert can fail on a constraint. A default that differs on each evaluation is computed anew
// by the real insert, so insert() checks the stored row once more.
void EmbeddedEngine::checkInsertRule(const TableSchema& table,
                                     const QList<std::pair<QString, QVariant>>& values,
                                     const QString& userId) {
    SqlParams params;
    SelectCompiler compiler(catalog_, params, userId);
    QHash<QString, QString> given;
    for (const auto& [name, value] : values) given.insert(name, params.add(value));
    QStringList columns;
    for (const ColumnSchema& column : table.columns) {
        QString value = given.value(column.name);
        if (value.isEmpty()) value = SchemaMigrator::defaultClause(column);
        if (value.isEmpty()) value = QStringLiteral("NULL");
        columns.append(value + QStringLiteral(" AS ") + quoteIdentifier(column.name));
    }
    const QString rule = compiler.rule(table, QStringLiteral("insert"));
    const QVariant ok =
        connection_->scalar(QStringLiteral("SELECT %1 FROM (SELECT %2) AS %3")
                                .arg(rule, columns.join(QStringLiteral(", ")), quoteIdentifier(table.name)),
                            params);
    if (ok.isNull() || ok.toLongLong() == 0) rowSecurityError(table, userId);
}

// Looks up referenced rows before the write, because SQLite's own foreign key error names neither
// constraint nor key. A null or absent value references nothing and passes. A reference to an
// earlier row of the same request is found, as insert() stores rows one at a time.
void EmbeddedEngine::checkForeignKeys(const TableSchema& table, const QJsonObject& row) {
    for (const ForeignKey& key : table.foreignKeys()) {
        const QJsonValue value = row.value(key.column);
        if (value.isNull() || value.isUndefined()) continue;
        const ColumnSchema& column = *table.column(key.column);
        SqlParams params;
        // Compared in storage form, the form the referenced column holds, rather than as the
        // client's JSON.
        const QVariant stored = value_codec::fromJson(column, value);
        const QString placeholder = params.add(stored);
        const QVariant exists = connection_->scalar(
            QStringLiteral("SELECT 1 FROM %1 WHERE %2 = %3")
                .arg(quoteIdentifier(key.table), quoteIdentifier(key.referencedColumn), placeholder),
            params);
        if (exists.isNull())
            throw BackendError(
                QStringLiteral("insert or update on table \"%1\" violates foreign key constraint \"%2\"")
                    .arg(table.name, key.name),
                QStringLiteral("23503"),
                QStringLiteral("Key (%1)=(%2) is not present in table \"%3\".")
                    .arg(key.column, displayValue(stored), key.table),
                {}, 409);
    }
}

// Stores the rows one by one in the order given; an error in any of them undoes them all. An
// upsert first looks for a row with the same conflict key and then merges into it, skips it or
// inserts. A later entry with the same key as an earlier one therefore merges into the row just
// stored.
Response EmbeddedEngine::insert(const Query& query, const QString& userId, bool upsert) {
    const TableSchema& table = writeTarget(catalog_, query.table);
    QSet<QString> keys;
    for (const QJsonValue& row : query.rows) {
        if (!row.isObject())
            throw BackendError(QStringLiteral("Empty or invalid json"), QStringLiteral("PGRST102"), {}, {},
                               400);
        for (const QString& key : row.toObject().keys()) keys.insert(key);
    }
    // Checked here for unknown names, because the lookup in the loop dereferences
    // table.column(name) without a test.
    const QStringList conflict = query.onConflict.isEmpty() ? table.primaryKey : query.onConflict;
    for (const QString& name : conflict)
        if (!table.column(name)) unknownWriteColumn(table, name);
    QList<qint64> rowids;
    bool inserted = false;
    for (const QJsonValue& value : query.rows) {
        QJsonObject row = value.toObject();
        // With defaultToNull, the rows {a: 1} and {b: 2} become {a: 1, b: null} and {a: null, b:
        // 2}. Without it, or for a single row, columns left out take their defaults.
        if (query.rows.size() > 1 && query.defaultToNull)
            for (const QString& key : keys)
                if (!row.contains(key)) row.insert(key, QJsonValue::Null);
        // Changes the row, so it has to come before the values are converted and checked.
        const bool anonymous = takeAnonymousAuthor(table, row, userId);
        const QList<std::pair<QString, QVariant>> values = storedValues(table, row);
        // An upsert cannot be tested yet: whether the insert or the update rule applies is known
        // only after the lookup below.
        if (!upsert) checkInsertRule(table, values, userId);
        checkForeignKeys(table, row);
        SqlParams params;
        std::optional<qint64> existing;
        if (upsert) {
            QStringList match;
            bool complete = true;  // a null never conflicts, as in a unique index
            for (const QString& name : conflict) {
                const QVariant v = value_codec::fromJson(*table.column(name), row.value(name));
                complete = complete && !v.isNull();
                match.append(QStringLiteral("%1 = %2").arg(quoteIdentifier(name), params.add(v)));
            }
            const QVariant id = complete ? connection_->scalar(QStringLiteral("SELECT rowid FROM %1 WHERE %2")
                                                                   .arg(quoteIdentifier(table.name),
                                                                        match.join(QStringLiteral(" AND "))),
                                                               params)
                                         : QVariant();
            if (!id.isNull()) existing = id.toLongLong();
        }
        // Skipped rows are missing from `rowids`, so they are not in the answer either.
        if (existing && query.ignoreDuplicates) continue;
        SqlParams write;
        QStringList names, placeholders, assignments;
        // The assignments reuse the placeholders of the insert, so `write` can be bound to
        // whichever statement is run.
        for (const auto& [name, v] : values) {
            names.append(quoteIdentifier(name));
            placeholders.append(write.add(v));
            assignments.append(names.last() + QStringLiteral(" = ") + placeholders.last());
        }
        try {
            if (existing) {
                // Merging into a row the user may not change is refused, not skipped.
                checkRule(table, QStringLiteral("update"), *existing, userId);
                QStringList written;
                for (const auto& [name, v] : values) written.append(name);
                const QHash<qint64, Guarded> guarded = guardedColumns(table, {*existing}, written, userId);
                // A request that holds nothing but counter columns has nothing to set, but the
                // rule checks around it still apply.
                if (!assignments.isEmpty())
                    connection_->exec(
                        QStringLiteral("UPDATE %1 SET %2 WHERE rowid = %3")
                            .arg(quoteIdentifier(table.name), assignments.join(QStringLiteral(", ")))
                            .arg(*existing),
                        write);
                // The first check judged the old row, this one judges the new: a user may not
                // change a row into one that the update rule would refuse.
                checkRule(table, QStringLiteral("update"), *existing, userId);
                checkGuarded(table, guarded, userId);
                rowids.append(*existing);
                continue;
            }
            if (upsert) checkInsertRule(table, values, userId);
            const QString sql =
                names.isEmpty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING rowid")
                          .arg(quoteIdentifier(table.name))
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING rowid")
                          .arg(quoteIdentifier(table.name), names.join(u','), placeholders.join(u','));
            SqliteStatement statement(*connection_, sql, write);
            statement.step();
            const qint64 rowid = statement.value(0).toLongLong();
            // Stepped until it reports the end, so that the insert is complete before its row is
            // checked.
            while (statement.step()) {
            }
            checkRule(table, QStringLiteral("insert"), rowid, userId);
            // The author goes into the table set aside for it. The key is selected from the stored
            // row, because the request may have left it to a default.
            if (anonymous) {
                const AnonymousAuthor& author = *table.anonymousAuthor;
                SqlParams by;
                connection_->exec(
                    QStringLiteral("INSERT INTO %1 (author_id, %2) SELECT %3, %4 FROM %5 WHERE "
                                   "rowid = %6")
                        .arg(quoteIdentifier(author.table), quoteIdentifier(author.key), by.add(userId),
                             quoteIdentifier(table.primaryKey.first()), quoteIdentifier(table.name))
                        .arg(rowid),
                    by);
            }
            rowids.append(rowid);
            inserted = true;
        } catch (const BackendError& error) {
            if (error.code == QLatin1String("23505"))
                duplicateKeyError(table, error, values, *connection_, {});
            throw;
        }
    }
    // 201 for a plain insert or when at least one row is new; an upsert that only merged or
    // skipped answers 200.
    const int status = upsert && !inserted ? 200 : 201;
    if (!query.returning) {
        // Called for its exception only: Single demands exactly one row even when the client does
        // not want the row back.
        if (query.cardinality == Cardinality::Single && rowids.size() != 1)
            shape(query, QJsonArray(), status);
        Response response;
        response.status = status;
        response.data = QJsonValue::Null;
        return response;
    }
    return shape(query, readRows(query, table, userId, rowids), status);
}

// Row ids of `table` that the query's filters select and the rule of `operation` lets the user touch.
QList<qint64> EmbeddedEngine::targetRows(const Query& query, const TableSchema& table, const QString& userId,
                                         const QString& operation) {
    SqlParams params;
    SelectCompiler compiler(catalog_, params, userId);
    // The filters name columns through the alias, the rule through the table's own name. The
    // EXISTS part therefore brings in the same row a second time under that name. Rows the rule
    // excludes are left out silently, unlike a merge in insert(), which is refused.
    const QString where = compiler.where(query, table, kTop);
    SqliteStatement targets(*connection_,
                            QStringLiteral("SELECT %1._rowid FROM %2 AS %1 WHERE %3 AND EXISTS (SELECT 1 "
                                           "FROM %4 AS %4 WHERE %4.rowid = %1._rowid AND %5)")
                                .arg(kTop, compiler.source(table), where, quoteIdentifier(table.name),
                                     compiler.rule(table, operation)),
                            params);
    // The ids are collected before anything is written, so a write that changes a filtered column
    // cannot alter the set of rows it applies to.
    QList<qint64> rowids;
    while (targets.step()) rowids.append(targets.value(0).toLongLong());
    return rowids;
}

// Unknown columns and missing referenced rows are reported even when no row matches. The target
// rows have passed the update rule with their old values and are checked again with their new
// ones; a single failure undoes the update of all of them.
Response EmbeddedEngine::update(const Query& query, const QString& userId) {
    const TableSchema& table = writeTarget(catalog_, query.table);
    const QList<std::pair<QString, QVariant>> values = storedValues(table, query.values);
    checkForeignKeys(table, query.values);
    const QList<qint64> rowids = targetRows(query, table, userId, QStringLiteral("update"));
    // With nothing to set the statement is skipped, but the matching rows are still returned if
    // asked for.
    if (!values.isEmpty() && !rowids.isEmpty()) {
        SqlParams write;
        QStringList assignments;
        QStringList written;
        for (const auto& [name, v] : values) {
            assignments.append(quoteIdentifier(name) + QStringLiteral(" = ") + write.add(v));
            written.append(name);
        }
        // Taken before the UPDATE, while the old values can still be read.
        const QHash<qint64, Guarded> guarded = guardedColumns(table, rowids, written, userId);
        const QString ids = write.add(idList(rowids));
        try {
            connection_->exec(
                QStringLiteral("UPDATE %1 SET %2 WHERE rowid IN (SELECT value FROM json_each(%3))")
                    .arg(quoteIdentifier(table.name), assignments.join(QStringLiteral(", ")), ids),
                write);
        } catch (const BackendError& error) {
            // The row ids let the error show a key column that this update did not write, when
            // only one row was updated.
            if (error.code == QLatin1String("23505"))
                duplicateKeyError(table, error, values, *connection_, rowids);
            throw;
        }
        for (qint64 rowid : rowids) checkRule(table, QStringLiteral("update"), rowid, userId);
        checkGuarded(table, guarded, userId);
    }
    if (!query.returning) {
        if (query.cardinality == Cardinality::Single && rowids.size() != 1) shape(query, QJsonArray(), 204);
        return Response{QJsonValue::Null, std::nullopt, 204};
    }
    return shape(query, readRows(query, table, userId, rowids), 200);
}

// Deletes the rows that the filters select and the delete rule allows. Anything that can refuse
// the request by a clearer error than SQLite's is checked before the DELETE.
Response EmbeddedEngine::remove(const Query& query, const QString& userId) {
    const TableSchema& table = writeTarget(catalog_, query.table);
    const QList<qint64> rowids = targetRows(query, table, userId, QStringLiteral("delete"));
    // Read first, since the rows are gone after the delete. This also means that a row the user
    // may delete but not see fails the request when rows are to be returned.
    const QJsonArray rows = query.returning ? readRows(query, table, userId, rowids) : QJsonArray();
    if (query.cardinality == Cardinality::Single && rowids.size() != 1) shape(query, QJsonArray(), 200);
    if (!rowids.isEmpty()) {
        // Rows still referenced through a restricting key keep the hosted error text.
        for (const TableSchema& other : catalog_.tables()) {
            if (other.isView()) continue;
            // Keys with cascade or set null do not block a delete. For the others one referencing
            // row is enough, hence LIMIT 1: its key value goes into the error's detail.
            for (const ForeignKey& key : other.foreignKeys()) {
                if (key.table != table.name || key.onDelete == QLatin1String("cascade") ||
                    key.onDelete == QLatin1String("set null"))
                    continue;
                SqlParams check;
                const QString ids = check.add(idList(rowids));
                const QVariant referenced = connection_->scalar(
                    QStringLiteral("SELECT p.%1 FROM %2 AS p JOIN %3 AS c ON c.%4 = p.%1 WHERE p.rowid IN "
                                   "(SELECT value FROM json_each(%5)) LIMIT 1")
                        .arg(quoteIdentifier(key.referencedColumn), quoteIdentifier(table.name),
                             quoteIdentifier(other.name), quoteIdentifier(key.column), ids),
                    check);
                if (!referenced.isNull())
                    throw BackendError(QStringLiteral("update or delete on table \"%1\" violates foreign key "
                                                      "constraint \"%2\" on table \"%3\"")
                                           .arg(table.name, key.name, other.name),
                                       QStringLiteral("23503"),
                                       QStringLiteral("Key (%1)=(%2) is still referenced from table \"%3\".")
                                           .arg(key.referencedColumn, referenced.toString(), other.name),
                                       {}, 409);
            }
        }
        SqlParams write;
        const QString ids = write.add(idList(rowids));
        connection_->exec(QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT value FROM json_each(%2))")
                              .arg(quoteIdentifier(table.name), ids),
                          write);
    }
    if (!query.returning) return Response{QJsonValue::Null, std::nullopt, 204};
    return shape(query, rows, 200);
}

// Runs a procedure as one transaction, so a failure in it or in shaping its result undoes all its
// writes. An empty `procedure` stands for an unknown function and gives the 404, with the
// parameter names sorted so that the text is stable.
Response EmbeddedEngine::rpc(const RpcCall& call, const QString& userId, const Procedure& procedure) {
    if (!procedure) {
        QStringList names = call.params.keys();
        names.sort();
        throw BackendError(
            QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                .arg(call.function, names.join(QStringLiteral(", "))),
            QStringLiteral("PGRST202"),
            QStringLiteral("Searched for the function public.%1 with parameters %2 or with a single unnamed "
                           "json/jsonb parameter, but no matches were found in the schema cache.")
                .arg(call.function, names.join(QStringLiteral(", "))),
            {}, 404);
    }
    // Opened as a write in any case, because what the procedure will do is not known beforehand.
    return inTransaction(true, [&] {
        ProcedureContext context(*this, userId);
        const QJsonValue result = procedure(context, call.params);
        // A single value is returned as it is; filters, order and limits apply only to an array.
        if (!result.isArray()) return Response{result, std::nullopt, 200};
        return shapeRows(call.shape, result.toArray());
    });
}

// Applies the call's filters, order, limits and column choice to the rows of an array. The rows
// are bound as one JSON text, unpacked into a temporary table expression, and queried through
// SelectCompiler, so they behave like those of a stored table.
Response EmbeddedEngine::shapeRows(const Query& shape, const QJsonArray& rows) {
    // A procedure's set is read like a table whose columns are the keys of its rows.
    TableSchema table;
    // Must match the name in the WITH clause below. The select rule "1" holds for each row, since
    // access was the procedure's concern.
    table.name = QStringLiteral("rpc");
    table.rules.insert(QStringLiteral("select"), QStringLiteral("1"));
    QStringList keys;
    for (const QJsonValue& row : rows) {
        // An element that is not an object has no columns to filter or sort by, so the array is
        // returned without them.
        if (!row.isObject()) return this->shape(shape, rows, 200);
        for (const QString& key : row.toObject().keys())
            if (!keys.contains(key)) keys.append(key);
    }
    SqlParams params;
    const QString data = params.add(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    // For an array, json_each gives the index as key, so the rows are numbered from 0 in the
    // procedure's order.
    QStringList extracts{QStringLiteral("key AS rowid")};
    for (const QString& key : keys) {
        // A column's type is found by merging those of its values: 1 and 2.5 make Float8, 1 and
        // "a" make Jsonb, and once Jsonb it stays so. Nulls have no say, and a column of nothing
        // but nulls is Text.
        std::optional<ColumnType> type;
        for (const QJsonValue& row : rows) {
            const QJsonValue v = row.toObject().value(key);
            ColumnType t =
                v.isBool() ? ColumnType::Bool
                : v.isDouble()
                    ? (v.toDouble() == double(qint64(v.toDouble())) ? ColumnType::Int8 : ColumnType::Float8)
                : v.isString() ? ColumnType::Text
                               : ColumnType::Jsonb;
            if (v.isNull() || v.isUndefined()) continue;
            if (type && *type != t)
                t = (*type == ColumnType::Int8 || *type == ColumnType::Float8) &&
                            (t == ColumnType::Int8 || t == ColumnType::Float8)
                        ? ColumnType::Float8
                        : ColumnType::Jsonb;
            type = t;
        }
        ColumnSchema column;
        column.name = key;
        column.type = type.value_or(ColumnType::Text);
        table.columns.append(column);
        // The key is quoted within the path, so that a.b is looked up as one name and not as b
        // inside a.
        const QString path =
            params.add(QStringLiteral("$.\"%1\"").arg(QString(key).replace(u'"', QStringLiteral("\\\""))));
        // A fraction is read from its own text: SQLite's reading may be a unit in the last place off.
        const QString extract =
            column.type == ColumnType::Jsonb ? QStringLiteral("value -> %1")
            : column.type == ColumnType::Float8
                ? QStringLiteral("coalesce(norv_real_from_text(value -> %1), json_extract(value, %1))")
                : QStringLiteral("json_extract(value, %1)");
        extracts.append(extract.arg(path) + QStringLiteral(" AS ") + quoteIdentifier(key));
    }
    // A catalog holding just this table, and an empty user id: the compiler needs both, but the
    // rule "1" does not depend on a user.
    SchemaCatalog catalog;
    catalog.add(table);
    SelectCompiler compiler(catalog, params, QString());
    const SelectCompiler::Compiled compiled = compiler.compile(shape, table, kTop);
    SqliteStatement statement(
        *connection_,
        QStringLiteral("WITH rpc AS (SELECT %1 FROM json_each(%2)) SELECT %3 FROM %4 AS %5 WHERE %6 %7 %8")
            .arg(extracts.join(QStringLiteral(", ")), data, compiled.rowJson, compiler.source(table), kTop,
                 compiled.where, compiled.orderBy, compiled.limit),
        params);
    QJsonArray shaped;
    while (statement.step()) shaped.append(statement.jsonObject(0));
    return this->shape(shape, shaped, 200);
}

// Hands the list over and leaves an empty one, so each commit is reported once.
QStringList EmbeddedEngine::takeCommittedTables() {
    QStringList tables;
    tables.swap(committed_);
    return tables;
}

QList<std::pair<QString, RowChanges>> EmbeddedEngine::takeCommittedRows() {
    QList<std::pair<QString, RowChanges>> rows;
    rows.swap(committedRows_);
    return rows;
}

// Translates column names into the positions at which the connection's hook finds them. Unknown
// tables and columns are skipped, as are columns that are not text, uuid, integer or boolean. A
// known table is registered even if its list ends up empty.
void EmbeddedEngine::watchColumns(const QHash<QString, QStringList>& columns) {
    using Kind = SqliteConnection::WatchedColumn::Kind;
    QHash<QString, QList<SqliteConnection::WatchedColumn>> watched;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        const TableSchema* table = catalog_.table(it.key());
        if (!table) continue;
        // The pre-update hook reads values by position in the stored table, which migrations may have
        // ordered unlike the declarations.
        SqlParams params;
        const QString name = params.add(table->name);
        SqliteStatement info(*connection_,
                             QStringLiteral("SELECT cid, name FROM pragma_table_info(%1)").arg(name), params);
        QList<SqliteConnection::WatchedColumn> list;
        while (info.step()) {
            const QString column = info.value(1).toString();
            const ColumnSchema* schema = table->column(column);
            if (!schema || !it->contains(column)) continue;
            std::optional<Kind> kind;
            switch (schema->type) {
                case ColumnType::Uuid:
                case ColumnType::Text:
                    kind = Kind::Text;
                    break;
                case ColumnType::Int4:
                case ColumnType::Int8:
                    kind = Kind::Integer;
                    break;
                case ColumnType::Bool:
                    kind = Kind::Bool;
                    break;
                default:
                    break;
            }
            if (kind) list.append({info.value(0).toInt(), column, *kind});
        }
        watched.insert(table->name, list);
    }
    connection_->watchColumns(std::move(watched));
}

// Turns the written row ids into primary key texts for listeners. It has to run before the commit,
// while the ids still name the rows that were written.
QList<std::pair<QString, RowChanges>> EmbeddedEngine::changedRows(
    const QStringList& tables, const QHash<QString, SqliteConnection::WrittenRows>& written) {
    QStringList order;
    for (const QString& table : tables)
        if (written.contains(table)) order.append(table);
    // Tables with written rows that are missing from `tables` follow in sorted order, because a
    // QHash has no stable order of its own.
    QStringList others;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        if (!order.contains(it.key())) others.append(it.key());
    others.sort();
    order += others;
    QList<std::pair<QString, RowChanges>> changes;
    changes.reserve(order.size());
    for (const QString& name : std::as_const(order)) {
        const auto it = written.constFind(name);
        changes.append({name, RowChanges()});
        RowChanges& change = changes.last().second;
        change.deleted = it->deleted;
        change.images = it->images;
        change.imagesKnown = it->watched;
        // With deletions only there is no row left to read a key from; `deleted` already carries
        // them.
        if (it->rowids.isEmpty()) continue;
        const TableSchema* table = catalog_.table(it.key());
        // Keys of several columns have no one text: such tables hear that anything may have changed.
        if (!table || table->primaryKey.size() != 1) {
            change.everything = true;
            continue;
        }
        QJsonArray rowids;
        for (qint64 rowid : it->rowids) rowids.append(rowid);
        SqlParams params;
        const QString list =
            params.add(QString::fromUtf8(QJsonDocument(rowids).toJson(QJsonDocument::Compact)));
        SqliteStatement statement(
            *connection_,
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid IN (SELECT value FROM json_each(%3))")
                .arg(quoteIdentifier(table->primaryKey.first()), quoteIdentifier(table->name), list),
            params);
        while (statement.step()) change.keys.append(statement.value(0).toString());
    }
    return changes;
}

// Notes the tables named in log entries newer than lastChangeId_, each once, and moves the
// position on. inTransaction() calls it before adding its own entries, so those are not taken for
// another connection's.
void EmbeddedEngine::readExternalChanges() {
    SqlParams params;
    const QString last = params.add(lastChangeId_);
    SqliteStatement statement(
        *connection_,
        QStringLiteral("SELECT id, \"table\" FROM _changes WHERE id > %1 ORDER BY id").arg(last), params);
    while (statement.step()) {
        lastChangeId_ = std::max(lastChangeId_, statement.value(0).toLongLong());
        const QString table = statement.value(1).toString();
        if (!externalTables_.contains(table)) externalTables_.append(table);
    }
}

// SQLite's data_version changes when another connection commits, but not on this connection's own
// commits, so the log is read only when there may be something new.
QStringList EmbeddedEngine::pollExternalChanges() {
    const qint64 version = connection_->scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
    if (version != dataVersion_) {
        dataVersion_ = version;
        readExternalChanges();
    }
    // Taken even when the version is unchanged: inTransaction() may have found foreign entries
    // since the last poll and left them here.
    QStringList tables;
    tables.swap(externalTables_);
    return tables;
}

}  // namespace norv::backend
