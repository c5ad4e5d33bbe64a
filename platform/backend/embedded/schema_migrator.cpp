/*
 * Brings a SQLite database up to the tables a schema catalog declares, inside one write
 * transaction. Missing tables are created whole; existing ones gain their missing columns, unique
 * groups and indexes, and lose NOT NULL where the catalog now allows null. Fills of new columns
 * wait until every table exists, and the triggers that keep counters, log vector writes and
 * flatten reply chains come last. The helpers build SQL text from the catalog and share its
 * wording: a column definition written here is searched for again, letter by letter, when its
 * constraint is relaxed.
 */
#include "platform/backend/embedded/schema_migrator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <utility>

#include "platform/backend/backend_error.h"

namespace norv::backend::embedded {

namespace {

// Types without a case of their own are kept as TEXT. The words returned here end up in the stored
// table definition, and relaxNotNull looks for the same words there, so changing one for an
// existing type makes that search fail on older data folders.
QString storageType(const ColumnSchema& column) {
    switch (column.type) {
        case ColumnType::Int4:
        case ColumnType::Int8:
        case ColumnType::Bool:
            return QStringLiteral("INTEGER");
        case ColumnType::Float8:
            return QStringLiteral("REAL");
        case ColumnType::Vector:
            return QStringLiteral("BLOB");
        default:
            return QStringLiteral("TEXT");
    }
}

// Doubles each single quote, so that it's becomes 'it''s'. Needed where the text becomes part of a
// trigger body or a DEFAULT clause, since SQLite accepts no bound parameters there.
QString quoteLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// A default SQLite can hold as a constant (so that a column added later still gets it).
bool isConstantDefault(const ColumnSchema& column) {
    // False for a column without any default as well, so columnDefinition then also leaves NOT
    // NULL off an added column.
    return column.defaultJson ||
           (column.defaultExpr && *column.defaultExpr != QLatin1String("gen_random_uuid()") &&
            *column.defaultExpr != QLatin1String("now()"));
}

// With `forAlter` the result must suit ALTER TABLE ADD COLUMN, which accepts less than CREATE
// TABLE does; whatever it would refuse is left out, so an added column may be looser than the same
// column in a new table.
QString columnDefinition(const ColumnSchema& column, bool forAlter) {
    QString sql = quoteIdentifier(column.name) + u' ' + storageType(column);
    const QString defaultSql = SchemaMigrator::defaultClause(column);
    const bool canDefault = !forAlter || isConstantDefault(column);
    // SQLite refuses to add a NOT NULL column without a constant default, because the rows already
    // there would have no value for it.
    if (!column.nullable && (!forAlter || canDefault)) sql += QStringLiteral(" NOT NULL");
    if (!defaultSql.isEmpty() && canDefault) sql += QStringLiteral(" DEFAULT ") + defaultSql;
    // With foreign keys enforced, SQLite refuses to add a column that has both a REFERENCES clause
    // and a default other than NULL, so an added column with a default goes without its foreign
    // key.
    if (column.references && !(forAlter && !defaultSql.isEmpty())) {
        const ForeignKey& key = *column.references;
        sql += QStringLiteral(" CONSTRAINT %1 REFERENCES %2(%3)")
                   .arg(quoteIdentifier(key.name), quoteIdentifier(key.table),
                        quoteIdentifier(key.referencedColumn));
        sql += QStringLiteral(" ON DELETE ") + key.onDelete.toUpper();
    }
    return sql;
}

// Builds the whole table in one statement, with its keys as table constraints after the columns.
// Secondary indexes are not part of it; createIndexes adds them for new and old tables alike.
QString createTableSql(const TableSchema& table) {
    QStringList parts;
    for (const ColumnSchema& column : table.columns) parts.append(columnDefinition(column, false));
    auto quoteAll = [](const QStringList& names) {
        QStringList quoted;
        for (const QString& n : names) quoted.append(quoteIdentifier(n));
        return quoted.join(u',');
    };
    parts.append(QStringLiteral("CONSTRAINT %1 PRIMARY KEY (%2)")
                     .arg(quoteIdentifier(table.name + QStringLiteral("_pkey")), quoteAll(table.primaryKey)));
    // The name is put together from the table and its columns: a group (space_id, slug) of table
    // notes gives notes_space_id_slug_key. addUniqueGroups names its index by the same pattern.
    for (const QStringList& group : table.unique)
        parts.append(QStringLiteral("CONSTRAINT %1 UNIQUE (%2)")
                         .arg(quoteIdentifier(table.name + u'_' + group.join(u'_') + QStringLiteral("_key")),
                              quoteAll(group)));
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(quoteIdentifier(table.name), parts.join(QStringLiteral(", ")));
}

QSet<QString> existingColumns(SqliteConnection& connection, const QString& table) {
    QSet<QString> names;
    SqliteStatement statement(connection,
                              QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    while (statement.step()) names.insert(statement.value(1).toString());
    return names;
}

// A column whose default is gen_random_uuid() or now() is added with neither DEFAULT nor NOT NULL
// in its definition. The UPDATE fills the rows present now; for later rows the table itself
// supplies nothing, so the insert has to carry the value.
void addColumn(SqliteConnection& connection, const TableSchema& table, const ColumnSchema& column) {
    connection.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                        .arg(quoteIdentifier(table.name), columnDefinition(column, true)));
    // Defaults SQLite cannot add as constants are filled in for the rows already there.
    if (column.defaultExpr && !isConstantDefault(column))
        connection.exec(QStringLiteral("UPDATE %1 SET %2 = %3")
                            .arg(quoteIdentifier(table.name), quoteIdentifier(column.name),
                                 SchemaMigrator::defaultClause(column)));
}

// A column declared nullable that an older data folder holds as NOT NULL loses the constraint. No row
// changes, only the table's stored definition, as SQLite documents for dropping a NOT NULL constraint.
void relaxNotNull(SqliteConnection& connection, const TableSchema& table) {
    QStringList relaxed;
    {
        SqliteStatement info(connection,
                             QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table.name)));
        while (info.step()) {
            const ColumnSchema* column = table.column(info.value(1).toString());
            if (column && column->nullable && info.value(3).toInt() != 0) relaxed.append(column->name);
        }
    }
    // The usual case: nothing differs, and the schema table is left untouched.
    if (relaxed.isEmpty()) return;
    SqlParams params;
    const QString name = params.add(table.name);
    QString sql =
        connection
            .scalar(
                QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = %1").arg(name),
                params)
            .toString();
    // Works on the stored text alone: a TEXT column title loses the words NOT NULL after its
    // quoted name and type. The strict form must occur exactly once; with no match or several, the
    // edit could miss or hit the wrong place, so the error is thrown before anything is written
    // and migrate rolls back.
    for (const QString& column : relaxed) {
        const QString definition = quoteIdentifier(column) + u' ' + storageType(*table.column(column));
        const QString strict = definition + QStringLiteral(" NOT NULL");
        if (sql.count(strict) != 1)
            throw BackendError(
                QStringLiteral("cannot allow null in column %1 of table %2").arg(column, table.name),
                QStringLiteral("NORV001"), {}, {}, 500);
        sql.replace(strict, definition);
    }
    // Connections compare this number with the one they loaded their schema under. A direct write
    // to sqlite_master does not raise it, so it is raised by hand, say from 41 to 42, to make them
    // read the changed definition.
    const qint64 version = connection.scalar(QStringLiteral("PRAGMA schema_version")).toLongLong();
    // SQLite rejects an UPDATE of sqlite_master without this setting. It belongs to the connection
    // and not to the transaction, so a rollback would leave it on; that is why both the failing
    // and the normal path switch it off.
    connection.exec(QStringLiteral("PRAGMA writable_schema = ON"));
    try {
        SqlParams update;
        connection.exec(QStringLiteral("UPDATE sqlite_master SET sql = %1 WHERE type = 'table' AND name = %2")
                            .arg(update.add(sql), update.add(table.name)),
                        update);
        connection.exec(QStringLiteral("PRAGMA schema_version = %1").arg(version + 1));
    } catch (...) {
        connection.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
        throw;
    }
    connection.exec(QStringLiteral("PRAGMA writable_schema = OFF"));
}

// Created on new and existing data folders alike; an index that is already there is kept.
void createIndexes(SqliteConnection& connection, const TableSchema& table) {
    // IF NOT EXISTS compares names only, so an index is recognised by what `indexName` returns for
    // its columns and not by its definition.
    for (const QStringList& columns : table.indexes) {
        QStringList quoted;
        for (const QString& column : columns) quoted.append(quoteIdentifier(column));
        connection.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                            .arg(quoteIdentifier(table.indexName(columns)), quoteIdentifier(table.name),
                                 quoted.join(QStringLiteral(", "))));
    }
}

// A unique group declared after its table was made: rows that repeat one keep the first, as the hosted
// migration that adds the constraint does.
void addUniqueGroups(SqliteConnection& connection, const TableSchema& table) {
    QList<QStringList> existing;
    // Takes in the indexes SQLite makes by itself for UNIQUE and PRIMARY KEY constraints, so
    // groups that createTableSql declared are found here too.
    SqliteStatement indexes(connection,
                            QStringLiteral("SELECT name FROM pragma_index_list(%1) WHERE \"unique\"")
                                .arg(quoteLiteral(table.name)));
    QStringList names;
    while (indexes.step()) names.append(indexes.value(0).toString());
    for (const QString& name : names) {
        // Ordered by position in the index, because the comparison below is between ordered lists:
        // (a, b) and (b, a) count as different groups.
        SqliteStatement columns(
            connection,
            QStringLiteral("SELECT name FROM pragma_index_info(%1) ORDER BY seqno").arg(quoteLiteral(name)));
        QStringList group;
        while (columns.step()) group.append(columns.value(0).toString());
        existing.append(group);
    }
    for (const QStringList& group : table.unique) {
        if (existing.contains(group)) continue;
        QStringList quoted;
        for (const QString& column : group) quoted.append(quoteIdentifier(column));
        const QString list = quoted.join(QStringLiteral(", "));
        // Must come before the index, whose creation fails while duplicates remain. Of rows 3, 7
        // and 9 with the same values in the group, row 3 stays. On the next run the index is found
        // among the existing ones, so this deletion is not repeated.
        connection.exec(
            QStringLiteral("DELETE FROM %1 WHERE rowid NOT IN (SELECT min(rowid) FROM %1 GROUP BY %2)")
                .arg(quoteIdentifier(table.name), list));
        connection.exec(
            QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                .arg(quoteIdentifier(table.name + u'_' + group.join(u'_') + QStringLiteral("_key")),
                     quoteIdentifier(table.name), list));
    }
}

// Drops every counter trigger and makes them anew from the catalog, so that a changed counter gets
// its new definition and one no longer declared leaves nothing behind. The underscores in the
// pattern are escaped because LIKE takes a bare one for any character.
void rebuildCounterTriggers(SqliteConnection& connection, const SchemaCatalog& catalog) {
    SqliteStatement existing(connection,
                             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name "
                                            "LIKE '\\_counter\\_%' ESCAPE '\\'"));
    QStringList names;
    while (existing.step()) names.append(existing.value(0).toString());
    // Runs after the list of names has been read to its end, since each DROP changes the schema
    // table that list comes from.
    for (const QString& name : names)
        connection.exec(QStringLiteral("DROP TRIGGER %1").arg(quoteIdentifier(name)));
    for (const TableSchema& table : catalog.tables()) {
        if (table.isView()) continue;
        for (const ColumnSchema& column : table.columns) {
            if (!column.counter) continue;
            const QString counted = quoteIdentifier(column.counter->table);
            const QString key = quoteIdentifier(column.counter->column);
            // The first primary key column stands for the whole key, so a table with a counter
            // needs a key of one column.
            const QString pk = quoteIdentifier(table.primaryKey.first());
            // Counts afresh instead of adding or subtracting one, so a wrong value is put right by
            // the next write. %6 stays open for NEW or OLD. For posts.comment_count over
            // comments.post_id, the insert trigger sets the count of the post whose id is
            // NEW.post_id.
            const QString recount =
                QStringLiteral(
                    "UPDATE %1 SET %2 = (SELECT count(*) FROM %3 WHERE %3.%4 = %1.%5) WHERE %5 = %6.%4;")
                    .arg(quoteIdentifier(table.name), quoteIdentifier(column.name), counted, key, pk);
            const QString base = QStringLiteral("_counter_%1_%2_").arg(table.name, column.name);
            connection.exec(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN %3 END")
                                .arg(quoteIdentifier(base + QStringLiteral("insert")), counted,
                                     recount.arg(QStringLiteral("NEW"))));
            connection.exec(QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON %2 BEGIN %3 END")
                                .arg(quoteIdentifier(base + QStringLiteral("delete")), counted,
                                     recount.arg(QStringLiteral("OLD"))));
            // A row that moves from one parent to another changes two counts, so both the OLD and
            // the NEW parent are recounted. Updates that do not set the key column do not fire it.
            connection.exec(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
                                .arg(quoteIdentifier(base + QStringLiteral("update")), key, counted,
                                     recount.arg(QStringLiteral("OLD")), recount.arg(QStringLiteral("NEW"))));
            // A counter column is derived; whatever a writer put there is replaced by the count.
            connection.exec(
                QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 BEGIN %4 END")
                    .arg(quoteIdentifier(base + QStringLiteral("guard")), quoteIdentifier(column.name),
                         quoteIdentifier(table.name),
                         QStringLiteral(
                             "UPDATE %1 SET %2 = (SELECT count(*) FROM %3 WHERE %3.%4 = NEW.%5) WHERE %5 = "
                             "NEW.%5 AND %2 IS NOT (SELECT count(*) FROM %3 WHERE %3.%4 = NEW.%5);")
                             .arg(quoteIdentifier(table.name), quoteIdentifier(column.name), counted, key,
                                  pk)));
            // Sets the counts of rows that were there before the triggers, on every migration. The
            // guard trigger fires here too, but its IS NOT condition finds the value already right
            // and changes nothing.
            connection.exec(
                QStringLiteral("UPDATE %1 SET %2 = (SELECT count(*) FROM %3 WHERE %3.%4 = %1.%5)")
                    .arg(quoteIdentifier(table.name), quoteIdentifier(column.name), counted, key, pk));
        }
    }
}

// Every write of a table with a vector column leaves its rowid in `_vector_log`, whichever connection or
// process makes it, so that copies of the vectors held in memory can follow exactly the rows that changed.
void createVectorTriggers(SqliteConnection& connection, const SchemaCatalog& catalog) {
    // The log has one table for all vector tables, so each entry carries the table's name beside
    // the rowid.
    connection.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS _vector_log (id INTEGER PRIMARY KEY, "
                       "\"table\" TEXT NOT NULL, row INTEGER NOT NULL)"));
    for (const TableSchema& table : catalog.tables()) {
        if (table.isView()) continue;
        const bool hasVector =
            std::any_of(table.columns.begin(), table.columns.end(),
                        [](const ColumnSchema& c) { return c.type == ColumnType::Vector; });
        if (!hasVector) continue;
        const QString name = quoteIdentifier(table.name);
        const QString literal = quoteLiteral(table.name);
        // Two markers are left open: %1 takes the table's name as a literal, %2 takes NEW or OLD.
        // The triggers below are kept if their name exists, so a change to this text does not
        // reach a data folder that already has them; that would need a drop first, as the counter
        // triggers have.
        const QString log = QStringLiteral("INSERT INTO _vector_log (\"table\", row) VALUES (%1, %2.rowid);");
        const QString base = QStringLiteral("_vector_%1_").arg(table.name);
        connection.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 BEGIN %3 END")
                            .arg(quoteIdentifier(base + QStringLiteral("insert")), name,
                                 log.arg(literal, QStringLiteral("NEW"))));
        // An update can change the rowid itself, so the old and the new one are both logged. When
        // they are equal the row appears twice, and a reader of the log has to accept repeats.
        connection.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE ON %2 BEGIN %3 %4 END")
                            .arg(quoteIdentifier(base + QStringLiteral("update")), name,
                                 log.arg(literal, QStringLiteral("OLD")),
                                 log.arg(literal, QStringLiteral("NEW"))));
        connection.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON %2 BEGIN %3 END")
                            .arg(quoteIdentifier(base + QStringLiteral("delete")), name,
                                 log.arg(literal, QStringLiteral("OLD"))));
    }
}

// SQLite runs each ON DELETE CASCADE as one more level of trigger, so deleting the top of a chain of rows
// that name their parent in the same table (a reply to a reply ...) fails past its recursion limit. Before a
// row goes, every row below its children is made a child of it: the cascade then removes the whole subtree
// one level down, and each removed row finds no children of its own.
void createSubtreeTriggers(SqliteConnection& connection, const SchemaCatalog& catalog) {
    for (const TableSchema& table : catalog.tables()) {
        if (table.isView()) continue;
        for (const ForeignKey& key : table.foreignKeys()) {
            // Only a key that points back into its own table and cascades can form such a chain.
            if (key.table != table.name || key.onDelete != QLatin1String("cascade")) continue;
            const QString name = quoteIdentifier(table.name);
            const QString child = quoteIdentifier(key.column);
            const QString parent = quoteIdentifier(key.referencedColumn);
            // The recursion starts at the grandchildren of the deleted row and walks down. With B
            // under A, C under B and D under C, deleting A first puts C and D directly under A;
            // the cascade then removes B, C and D side by side. UNION drops ids already found,
            // which also ends the walk if rows form a loop. WHEN skips rows without children.
            connection.exec(
                QStringLiteral(
                    "CREATE TRIGGER IF NOT EXISTS %1 BEFORE DELETE ON %2 WHEN EXISTS (SELECT 1 FROM %2 AS k "
                    "WHERE k.%3 = OLD.%4) BEGIN UPDATE %2 SET %3 = OLD.%4 WHERE %4 IN (WITH RECURSIVE "
                    "below(id) "
                    "AS (SELECT g.%4 FROM %2 AS g WHERE g.%3 IN (SELECT d.%4 FROM %2 AS d WHERE d.%3 = "
                    "OLD.%4) "
                    "UNION SELECT x.%4 FROM %2 AS x JOIN below ON x.%3 = below.id) SELECT id FROM below); "
                    "END")
                    .arg(quoteIdentifier(QStringLiteral("_subtree_%1_%2").arg(table.name, key.column)), name,
                         child, parent));
        }
    }
}

// Anonymous rows stored with their author (by an older version) have the author moved apart, as a new
// anonymous row has.
void moveAnonymousAuthors(SqliteConnection& connection, const SchemaCatalog& catalog) {
    // Does nothing on a second run, since the author column of the moved rows is then null. It
    // needs that column to accept null, so migrate calls it after relaxNotNull has been through
    // the tables.
    for (const TableSchema& table : catalog.tables()) {
        if (!table.anonymousAuthor) continue;
        const AnonymousAuthor& author = *table.anonymousAuthor;
        const QString name = quoteIdentifier(table.name), column = quoteIdentifier(author.column);
        const QString stored =
            QStringLiteral("%1 AND %2 IS NOT NULL").arg(quoteIdentifier(author.when), column);
        // Has to run before the UPDATE below, which clears the only other copy of the author and
        // with it the condition that finds these rows. OR IGNORE leaves an author entry that
        // already exists as it is.
        connection.exec(
            QStringLiteral("INSERT OR IGNORE INTO %1 (author_id, %2) SELECT %3, %4 FROM %5 WHERE %6")
                .arg(quoteIdentifier(author.table), quoteIdentifier(author.key), column,
                     quoteIdentifier(table.primaryKey.first()), name, stored));
        connection.exec(QStringLiteral("UPDATE %1 SET %2 = NULL WHERE %3").arg(name, column, stored));
    }
}

}  // namespace

// Turns a declared default into the text that follows DEFAULT, or an empty string when there is
// none. addColumn uses the same text as an expression in an UPDATE. A JSON default wins over an
// expression.
QString SchemaMigrator::defaultClause(const ColumnSchema& column) {
    if (column.defaultJson) {
        // A QJsonDocument holds an array or object at its top, so the value is wrapped in an array
        // and the brackets are cut off again: 5 becomes [5], then 5, and is returned as '5'. A
        // string keeps its JSON double quotes.
        QJsonArray wrapper{*column.defaultJson};
        const QByteArray text = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
        return quoteLiteral(QString::fromUtf8(text.mid(1, text.size() - 2)));
    }
    if (!column.defaultExpr) return {};
    const QString expr = *column.defaultExpr;
    // SQLite wants a default that is a function call in parentheses. Neither gen_random_uuid() nor
    // norv_now() is built into SQLite, so the connection must have them registered before they are
    // evaluated.
    if (expr == QLatin1String("gen_random_uuid()")) return QStringLiteral("(gen_random_uuid())");
    if (expr == QLatin1String("now()")) return QStringLiteral("(norv_now())");
    // Booleans are stored as INTEGER, see storageType.
    if (expr == QLatin1String("true")) return QStringLiteral("1");
    if (expr == QLatin1String("false")) return QStringLiteral("0");
    // The size check keeps a lone quote from counting as both ends. The inner text is unescaped
    // before quoteLiteral escapes it again; otherwise 'it''s' would come out with four quotes in
    // the middle.
    if (expr.size() >= 2 && expr.startsWith(u'\'') && expr.endsWith(u'\'')) {
        QString text = expr.mid(1, expr.size() - 2);
        text.replace(QStringLiteral("''"), QStringLiteral("'"));
        return quoteLiteral(text);
    }
    // A number goes in as written. Any other expression stops the migration here, but only when
    // the column is being created or added, since existing columns are not put through this
    // method.
    bool ok = false;
    expr.toDouble(&ok);
    if (ok) return expr;
    throw BackendError(QStringLiteral("unsupported default \"%1\" of column %2").arg(expr, column.name),
                       QStringLiteral("NORV001"), {}, {}, 500);
}

// Must be called outside a transaction, as it opens its own. IMMEDIATE takes the write lock at
// once, so of two processes opening the same folder the second waits or fails here, before it has
// read any table's columns. BEGIN stands outside the try because there is nothing to roll back if
// it fails.
void SchemaMigrator::migrate(SqliteConnection& connection, const SchemaCatalog& catalog) {
    connection.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // Filled once every table is there, since a fill may read other tables.
        QList<std::pair<const TableSchema*, const ColumnSchema*>> added;
        // AUTOINCREMENT keeps ids rising even after the newest rows are deleted, so an id is not
        // given out twice.
        connection.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS _changes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "\"table\" TEXT NOT NULL, at TEXT NOT NULL)"));
        for (const TableSchema& table : catalog.tables()) {
            if (table.isView()) continue;
            const QSet<QString> columns = existingColumns(connection, table.name);
            if (columns.isEmpty()) {
                // A foreign key may name a table that comes later in the loop; SQLite does not
                // look for it until rows are written.
                connection.exec(createTableSql(table));
            } else {
                // Compares by name only: a column whose type or default changed is not altered,
                // and one the catalog no longer has stays in the table.
                for (const ColumnSchema& column : table.columns) {
                    if (columns.contains(column.name)) continue;
                    addColumn(connection, table, column);
                    if (column.fillExisting) added.append({&table, &column});
                }
                // Follows the new columns, because a group may name one of them; the same holds
                // for the indexes below.
                addUniqueGroups(connection, table);
                relaxNotNull(connection, table);
            }
            createIndexes(connection, table);
        }
        // The expression goes into the SQL as it stands and overwrites whatever default the new
        // column received. It runs only in the migration that adds the column; tables created just
        // now have no rows to fill.
        for (const auto& [table, column] : added)
            connection.exec(
                QStringLiteral("UPDATE %1 SET %2 = (%3)")
                    .arg(quoteIdentifier(table->name), quoteIdentifier(column->name), *column->fillExisting));
        moveAnonymousAuthors(connection, catalog);
        // Comes after the fills and the moved authors, so that the closing recount sees the rows
        // in their final state.
        rebuildCounterTriggers(connection, catalog);
        createVectorTriggers(connection, catalog);
        createSubtreeTriggers(connection, catalog);
        connection.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Table and trigger changes are transactional in SQLite, so a failure at any step, COMMIT
        // included, puts the database back as it was, and the caller gets the original error.
        connection.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

}  // namespace norv::backend::embedded
