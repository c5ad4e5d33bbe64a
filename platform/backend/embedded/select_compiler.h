#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/embedded/table_schema.h"
#include "platform/backend/query.h"
#include "platform/backend/select_parser.h"

namespace norv::backend::embedded {

// Turns the read side of a Query into SQL over the rows the signed-in user may see: every table is
// read through a sub-select that applies the table's select rule and hides private columns of rows
// the user does not own, so neither filters nor ordering can reveal more than a plain read.
class SelectCompiler {
public:
    SelectCompiler(const SchemaCatalog& catalog, SqlParams& params, const QString& userId);

    // The visible rows of `table` (with a "_rowid" column), to be used as `FROM <source> AS x`.
    QString source(const TableSchema& table);
    // A table's rule for `operation` with auth.uid() bound, or "0" when the operation has no rule. Rules name
    // the row's columns plainly or as <table>.column, so the row must be read under the table's own name.
    QString rule(const TableSchema& table, const QString& operation);
    // Any condition written as rules are, for a row read under its table's own name.
    QString condition(const QString& text) { return ruleSql(text); }

    struct Compiled {
        QString rowJson;  // an expression giving the JSON text of one result row
        QString where;    // filters and inner joins ("1" when none)
        QString orderBy;  // "" or "ORDER BY ..."
        QString limit;    // "" or "LIMIT ... OFFSET ..."
    };
    // The select list, filters, order and range of `query` against `table` read as `alias`.
    Compiled compile(const Query& query, const TableSchema& table, const QString& alias);
    // The statement giving the JSON text of each result row of `compiled`, in order.
    QString rowsSql(const Compiled& compiled, const TableSchema& table, const QString& alias);
    // Only the filters (for update/delete targets).
    QString where(const Query& query, const TableSchema& table, const QString& alias);

private:
    // A rule's or view condition's SQL for SQLite, with auth.uid() bound.
    QString ruleSql(QString text);
    struct Level;
    struct Relation {
        const TableSchema* target = nullptr;
        QString localColumn;
        QString remoteColumn;
        bool toOne = false;
    };

    QString rowJson(const QList<SelectItem>& items, Level& level);
    QString resourceJson(const SelectItem& item, Level& parent);
    QStringList spreadPairs(const SelectItem& item, Level& parent);
    QString levelWhere(Level& level);
    QString levelOrder(Level& level);
    QString levelLimit(const Level& level);
    QString filterSql(const FilterNode& node, Level& level);
    QString conditionSql(const FilterNode& node, Level& level);
    // LIKE or ILIKE terms of one value, joined by OR.
    QString likeSql(const QList<const FilterNode*>& terms, Level& level);
    Relation relation(const TableSchema& from, const SelectItem& item) const;
    QString nextAlias();
    QString userParameter();

    const SchemaCatalog& catalog_;
    SqlParams& params_;
    QString userId_;
    const Query* query_ = nullptr;
    int aliasCount_ = 0;
    QStringList embeddedPaths_;
};

}  // namespace norv::backend::embedded
