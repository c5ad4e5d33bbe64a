#pragma once

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace norv::backend::embedded {

enum class ColumnType {
    Uuid,
    Text,
    Int4,
    Int8,
    Float8,
    Bool,
    Jsonb,
    Json,
    Timestamptz,
    Timestamp,
    Date,
    TextArray,
    UuidArray,
    Int8Array,
    // float32 components; stored as a blob, read and written as pgvector's text "[1,2,3]"
    Vector
};

struct ForeignKey {
    QString column;
    QString table;
    QString referencedColumn;
    QString onDelete;  // "cascade", "set null", "restrict", "no action"
    QString name;      // <table>_<column>_fkey, as the hosted database names it
};

struct CounterSpec {
    QString table;
    QString column;
};

struct ColumnSchema {
    QString name;
    ColumnType type = ColumnType::Text;
    bool nullable = true;
    std::optional<QString> defaultExpr;     // gen_random_uuid(), now(), or a literal
    std::optional<QJsonValue> defaultJson;  // JSON default of json/jsonb/array columns
    std::optional<ForeignKey> references;
    std::optional<CounterSpec> counter;
    bool isPrivate = false;
    // Who reads the value, as a rule over the row; everyone else reads null, also in filters and ordering.
    std::optional<QString> readRule;
    // What the rows stored before the column was added hold in it: an SQL expression over the row, in place
    // of the default.
    std::optional<QString> fillExisting;

    bool isJson() const;
    bool isArray() const;
    // The name the hosted database uses for this type in its messages ("bigint", "uuid", ...).
    QString sqlTypeName() const;
};

// An update may change the listed columns (every column when none are listed) of a row for which `when`
// held before the write.
struct ChangeLimit {
    QString when;
    QStringList columns;
};

// The author of a row for which the bool column `when` holds is kept apart: a new such row stores null in
// `column` (which must be null or the signed-in user), and the row (author_id, `key` = the row's id) of
// `table` names the signed-in user as its author, in the same write.
struct AnonymousAuthor {
    QString when;
    QString column;
    QString table;
    QString key;
};

struct TableSchema {
    QString name;
    QStringList primaryKey;
    QList<ColumnSchema> columns;
    QList<QStringList> unique;
    QList<QStringList> indexes;  // column groups the declared queries filter and order by
    QString ownerColumn;
    QHash<QString, QString> rules;  // operation -> boolean expression; a missing operation is denied
    // When not empty, an update changes only what one of these allows for the row it changes.
    QList<ChangeLimit> updateLimits;
    std::optional<AnonymousAuthor> anonymousAuthor;
    // A view reads the rows of `viewOf` that the caller sees there and that `viewWhere` keeps; it has the
    // base table's columns and key and takes no writes.
    QString viewOf;
    QString viewWhere;

    bool isView() const { return !viewOf.isEmpty(); }

    const ColumnSchema* column(const QString& name) const;
    QList<ForeignKey> foreignKeys() const;
    std::optional<QString> rule(const QString& operation) const;
    // <table>_<column>_..._idx, the name both databases give the index of `columns`.
    QString indexName(const QStringList& columns) const;
};

// Every table declaration of a schema folder (one JSON file per table).
class SchemaCatalog {
public:
    // Throws BackendError when a declaration is malformed or the folder cannot be read.
    static SchemaCatalog loadFolder(const QString& folder);
    static TableSchema parseTable(const QJsonValue& declaration, const QString& source);

    void add(TableSchema table);
    const TableSchema* table(const QString& name) const;
    // Throws the hosted service's "table not found" error.
    const TableSchema& require(const QString& name) const;
    const QList<TableSchema>& tables() const { return tables_; }

private:
    QList<TableSchema> tables_;
};

}  // namespace norv::backend::embedded
