/*
 * Turns a parsed query into the pieces of a SQLite SELECT whose rows are JSON objects. compile
 * walks the select list first, because embedding a related table records the EXISTS tests and
 * resource paths that the conditions and the final target check look up; rowsSql then joins the
 * pieces into one statement. An embedded resource gets a Level with a fresh alias and recurses
 * through resourceJson and rowJson. Tables are read through source, which applies the row and
 * column rules. Filter values and JSON keys travel as bound parameters in SqlParams, while
 * identifiers are quoted into the text.
 */
#include "platform/backend/embedded/select_compiler.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/value_codec.h"
#include "platform/backend/json_path.h"

namespace norv::backend::embedded {

namespace {

// The left side of a filter, with what conditionSql needs to bind the right side in a matching
// type. A plain column sets column and leaves both flags false; a JSON path leaves column null and
// sets exactly one flag.
struct Operand {
    QString sql;
    const ColumnSchema* column = nullptr;  // the column's type applies (plain column)
    bool jsonText = false;                 // reached through ->>: compares as text
    bool jsonValue = false;                // reached through ->: compares as JSON
};

// Writes a path in SQLite's JSON path syntax, where a negative index counts from the end: index 2
// gives [2] and index -1 gives [#-1]. Keys are quoted, so a key that holds a dot stays one step.
QString jsonPathText(const JsonPath& path) {
    QString text = QStringLiteral("$");
    for (const JsonPath::Step& step : path.steps) {
        if (step.isIndex) {
            text += step.index < 0 ? QStringLiteral("[#%1]").arg(step.index)
                                   : QStringLiteral("[%1]").arg(step.index);
        } else {
            QString key = step.key;
            // Backslashes are doubled before quotes are escaped; the other way round, the
            // backslashes added for the quotes would be doubled too.
            key.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            text += QStringLiteral(".\"%1\"").arg(key);
        }
    }
    return text;
}

// Wraps a column so that json_object embeds it with the right JSON type. SQLite keeps booleans as
// numbers and JSON as text, which would come out as 1 or as a quoted string; json() marks the text
// as JSON.
QString outputExpression(const ColumnSchema& column, const QString& ref) {
    // The null test has to come first: a null condition falls through to ELSE, which would turn an
    // unknown value into false.
    if (column.type == ColumnType::Bool)
        return QStringLiteral(
                   "CASE WHEN %1 IS NULL THEN NULL WHEN %1 THEN json('true') ELSE json('false') END")
            .arg(ref);
    if (column.isJson() || column.isArray()) return QStringLiteral("json(%1)").arg(ref);
    if (column.type == ColumnType::Vector) return QStringLiteral("norv_vector_text(%1)").arg(ref);
    // Every digit a double needs, as the hosted database gives them.
    if (column.type == ColumnType::Float8)
        return QStringLiteral("CASE typeof(%1) WHEN 'real' THEN json(norv_real_text(%1)) ELSE %1 END")
            .arg(ref);
    return ref;
}

// Joins conditions pairwise into a balanced tree: SQLite parses "a OR b OR c ..." as a chain that
// grows one level a term, and refuses chains deeper than 1,000.
QString joinBalanced(const QStringList& parts, qsizetype from, qsizetype to, const QString& separator) {
    // The end is exclusive and the range must hold at least one part, since an empty range would
    // split into itself forever. Five parts split at 2, which gives ((a OR b) OR (c OR (d OR e))).
    if (to - from == 1) return parts[from];
    const qsizetype middle = from + (to - from) / 2;
    return u'(' + joinBalanced(parts, from, middle, separator) + separator +
           joinBalanced(parts, middle, to, separator) + u')';
}

QString joinConditions(const QStringList& parts, FilterNode::Kind kind) {
    // An empty list gives the neutral value: AND over nothing is 1 and keeps the rows, OR over
    // nothing is 0 and keeps none.
    if (parts.isEmpty()) return kind == FilterNode::Kind::And ? QStringLiteral("1") : QStringLiteral("0");
    return joinBalanced(parts, 0, parts.size(),
                        kind == FilterNode::Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

// SQLite's json_object takes at most 127 arguments: one row object holds at most 63 members.
constexpr qsizetype kMaxRowMembers = 63;

[[noreturn]] void unknownColumn(const QString& table, const QString& column) {
    throw BackendError(QStringLiteral("column %1.%2 does not exist").arg(table, column),
                       QStringLiteral("42703"), {}, {}, 400);
}

// Splits "lists.name" into the resource path "lists" and the column "name"; JSON arrows end the name.
std::pair<QString, QString> splitResourcePath(const QString& column) {
    // Only dots before the first arrow separate resources, because a JSON key may hold dots
    // itself: lists.owner.data->>a.b splits into lists.owner and data->>a.b.
    const qsizetype arrow = column.indexOf(QStringLiteral("->"));
    const QString head = arrow < 0 ? column : column.left(arrow);
    const qsizetype dot = head.lastIndexOf(u'.');
    if (dot < 0) return {QString(), column};
    return {column.left(dot), column.mid(dot + 1)};
}

// The value a filter's column names: the column itself, or the JSON path into it.
Operand columnOperand(const TableSchema& table, const QString& alias, const QString& columnPath,
                      SqlParams& params) {
    const JsonPath path = parseColumnPath(columnPath);
    const ColumnSchema* column = table.column(path.column);
    if (!column) unknownColumn(table.name, path.column);
    Operand operand;
    const QString ref = quoteIdentifier(alias) + u'.' + quoteIdentifier(column->name);
    if (path.isPlain()) {
        operand.sql = ref;
        operand.column = column;
        return operand;
    }
    const QString jsonPath = params.add(jsonPathText(path));
    operand.jsonText = path.endsAsText();
    operand.jsonValue = !operand.jsonText;
    // json_extract reports JSON true and false as 1 and 0, so the text form spells these two out
    // before the cast. Otherwise a ->> filter for the text true would find no boolean.
    operand.sql = operand.jsonText ? QStringLiteral(
                                         "CASE json_type(%1, %2) WHEN 'true' THEN 'true' WHEN 'false' "
                                         "THEN 'false' ELSE CAST(json_extract(%1, %2) AS TEXT) END")
                                         .arg(ref, jsonPath)
                                   : QStringLiteral("json_extract(%1, %2)").arg(ref, jsonPath);
    return operand;
}

// Negated terms stay out: the terms of a group share one function call, and a NOT that belongs to
// a single pattern has no place inside it.
bool isLikeTerm(const FilterNode& node) {
    return node.kind == FilterNode::Kind::Condition && !node.negated &&
           (node.op == QLatin1String("like") || node.op == QLatin1String("ilike"));
}

// The pattern as LIKE reads it: the filter syntax's `*` is `%`.
QString likePattern(const FilterNode& node) {
    QString pattern = node.value;
    pattern.replace(u'*', u'%');
    return pattern;
}

QString likeFold(const FilterNode& node) {
    return node.op == QLatin1String("ilike") ? QStringLiteral("1") : QStringLiteral("0");
}

// Patterns per norv_like_any call, well below SQLite's limit on function arguments.
constexpr qsizetype kPatternsPerCall = 64;

}  // namespace

// The state of one table while its part of the statement is compiled, be it the queried table or
// an embed. The embeds below a level fill its innerJoins and resourceExists while the row is
// built, and levelWhere reads both, so the row must be built before the conditions.
struct SelectCompiler::Level {
    const TableSchema* table = nullptr;
    QString alias;
    QString path;  // resource path from the top ("" for the queried table)
    QList<FilterNode> filters;
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    QStringList innerJoins;
    QHash<QString, QString> resourceExists;  // resource key -> EXISTS(...) for `rel=is.null` filters
};

SelectCompiler::SelectCompiler(const SchemaCatalog& catalog, SqlParams& params, const QString& userId)
    : catalog_(catalog), params_(params), userId_(userId) {}

// The counter runs on across all levels, so two embeds of the same table, or one inside the other,
// get different aliases. With a shared alias the inner subquery would hide the outer row that its
// join refers to.
QString SelectCompiler::nextAlias() {
    return QStringLiteral("t%1").arg(++aliasCount_);
}

// An empty user id is bound as NULL, not as an empty string. Comparing with NULL is never true, so
// a rule such as owner = auth.uid() matches no row when nobody is signed in, not even a row whose
// owner is an empty string.
QString SelectCompiler::userParameter() {
    return params_.shared(QStringLiteral("uid"), userId_.isEmpty() ? QVariant() : QVariant(userId_));
}

QString SelectCompiler::ruleSql(QString text) {
    // Rules are written for PostgreSQL, where array columns are compared with text through a cast and
    // membership is "= ANY (array)". Here ids and arrays' members are text already, and arrays are JSON.
    static const QRegularExpression textCast(QStringLiteral("::text\\b"));
    static const QRegularExpression any(
        QStringLiteral("=\\s*ANY\\s*\\(\\s*([A-Za-z_][A-Za-z0-9_]*(?:\\.[A-Za-z_][A-Za-z0-9_]*)?)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    // The cast goes first because the ANY pattern accepts only a bare or dotted name before the
    // closing bracket. For example, auth.uid()::text = ANY (members) becomes auth.uid() IN (SELECT
    // value FROM json_each(members)), and then the user parameter takes the place of auth.uid().
    // The outer parentheses let a rule with a top-level OR be combined with other conditions.
    text.remove(textCast);
    text.replace(any, QStringLiteral("IN (SELECT value FROM json_each(\\1))"));
    text.replace(QStringLiteral("auth.uid()"), userParameter());
    return u'(' + text + u')';
}

QString SelectCompiler::rule(const TableSchema& table, const QString& operation) {
    const std::optional<QString> text = table.rule(operation);
    // A table that declares no rule for an operation gets the constant 0, so a forgotten rule lets
    // no row through.
    if (!text) return QStringLiteral("0");
    return ruleSql(*text);
}

// Builds the subquery that stands in for a table name wherever rows are read. The select rule and
// the column rules work inside it, so filters and ordering outside see NULL for a hidden value and
// cannot be used to find it out.
QString SelectCompiler::source(const TableSchema& table) {
    if (table.isView()) {
        // A view wraps the source of its base, so the base table's rules still hold and a view on
        // a view recurses. The alias is the base name, so the view's condition can qualify columns
        // with it. SELECT * also passes on _rowid, which ordering and paging need.
        const TableSchema& base = catalog_.require(table.viewOf);
        const QString name = quoteIdentifier(base.name);
        return QStringLiteral("(SELECT * FROM %1 AS %2 WHERE %3)")
            .arg(source(base), name, ruleSql(table.viewWhere));
    }
    const QString name = quoteIdentifier(table.name);
    // The row id gets a name of its own because compile breaks ties by it and rowsSql joins a page
    // back to its rows by it.
    QStringList columns{name + QStringLiteral(".rowid AS _rowid")};
    for (const ColumnSchema& column : table.columns) {
        const QString ref = name + u'.' + quoteIdentifier(column.name);
        // CASE without ELSE yields NULL, so a private column shows its value to the row's owner
        // only. With no user id the comparison is with NULL, and the value stays hidden as well.
        if (column.isPrivate && !table.ownerColumn.isEmpty()) {
            columns.append(QStringLiteral("CASE WHEN %1.%2 = %3 THEN %4 END AS %5")
                               .arg(name, quoteIdentifier(table.ownerColumn), userParameter(), ref,
                                    quoteIdentifier(column.name)));
        } else if (column.isPrivate) {
            // Without an owner column there is nobody to show the value to. The column stays in
            // the list as NULL so that expressions naming it still compile.
            columns.append(QStringLiteral("NULL AS ") + quoteIdentifier(column.name));
        } else if (column.readRule) {
            columns.append(QStringLiteral("CASE WHEN %1 THEN %2 END AS %3")
                               .arg(ruleSql(*column.readRule), ref, quoteIdentifier(column.name)));
        } else {
            columns.append(ref);
        }
    }
    // The pieces go in through a single arg call: rule text may hold a percent sign and digit of
    // its own, which chained calls would take for a placeholder.
    return QStringLiteral("(SELECT %1 FROM %2 AS %2 WHERE %3)")
        .arg(columns.join(QStringLiteral(", ")), name, rule(table, QStringLiteral("select")));
}

// Looks for the link in both directions: keys of this table that point to the resource, then keys
// of the resource that point back. Matches are collected instead of stopping at the first, because
// two keys between the same tables are ambiguous and the request must say which one it means.
SelectCompiler::Relation SelectCompiler::relation(const TableSchema& from, const SelectItem& item) const {
    QList<Relation> found;
    QStringList spellings;
    auto matchesHint = [&](const ForeignKey& key) {
        return item.hint.isEmpty() || item.hint == key.name || item.hint == key.column;
    };
    for (const ForeignKey& key : from.foreignKeys()) {
        // A key can be named by its target table, its column or its constraint. The hint narrows
        // only the first form, as the other two already say which key is meant.
        if ((key.table == item.name && matchesHint(key)) || key.column == item.name ||
            key.name == item.name) {
            found.append(Relation{catalog_.table(key.table), key.column, key.referencedColumn, true});
            spellings.append(QStringLiteral("'%1!%2'").arg(item.name, key.name));
        }
    }
    if (const TableSchema* target = catalog_.table(item.name)) {
        for (const ForeignKey& key : target->foreignKeys()) {
            if (key.table != from.name || !matchesHint(key)) continue;
            // A key pointing back leads to many rows unless its column alone is the primary key or
            // unique; then at most one row can match and the embed is an object, not a list. A
            // column that is half of a two-column primary key does not count.
            const bool unique = target->primaryKey == QStringList{key.column} ||
                                target->unique.contains(QStringList{key.column});
            found.append(Relation{target, key.referencedColumn, key.column, unique});
            spellings.append(QStringLiteral("'%1!%2'").arg(item.name, key.name));
        }
    }
    if (found.isEmpty())
        throw BackendError(
            QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                .arg(from.name, item.name),
            QStringLiteral("PGRST200"),
            QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the schema "
                           "'public', but no matches were found.")
                .arg(from.name, item.name),
            {}, 400);
    // A table with a key to itself, asked for by its table name, matches in both loops and ends
    // here. Naming the key's column instead picks the to-one direction.
    if (found.size() > 1)
        throw BackendError(
            QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                .arg(from.name, item.name),
            QStringLiteral("PGRST201"), {},
            QStringLiteral("Try changing '%1' to one of the following: %2. Find the desired relationship in "
                           "the 'details' key.")
                .arg(item.name, spellings.join(QStringLiteral(", "))),
            300);
    return found.first();
}

SelectCompiler::Compiled SelectCompiler::compile(const Query& query, const TableSchema& table,
                                                 const QString& alias) {
    // The nested helpers read the request through this pointer, so the query has to stay alive
    // during the call. The compiled pieces are plain text and do not refer to it.
    query_ = &query;
    Level level;
    level.table = &table;
    level.alias = alias;
    level.limit = query.limit;
    level.offset = query.offset;
    const QList<SelectItem> items =
        parseSelect(query.columns.isEmpty() ? QStringLiteral("*") : query.columns);
    Compiled compiled;
    compiled.rowJson = rowJson(items, level);
    compiled.where = levelWhere(level);
    compiled.orderBy = levelOrder(level);
    // Rows that tie keep the order they were written in, in a page as in the whole list.
    compiled.orderBy += (compiled.orderBy.isEmpty() ? QStringLiteral("ORDER BY ") : QStringLiteral(", ")) +
                        quoteIdentifier(alias) + QStringLiteral("._rowid");
    compiled.limit = levelLimit(level);
    // Filters or ordering aimed at a resource the select list does not embed would silently do nothing.
    QStringList targets;
    // A condition takes its resource from the dotted part of its column, unless the column is the
    // name of an embed, as in lists=is.null. A group has only referencedTable to say where it
    // belongs, and its children are compiled at the group's level.
    for (const FilterNode& node : query.filters) {
        if (!node.referencedTable.isEmpty())
            targets.append(node.referencedTable);
        else if (node.kind == FilterNode::Kind::Condition && !level.resourceExists.contains(node.column))
            targets.append(splitResourcePath(node.column).first);
    }
    for (const OrderTerm& term : query.order) targets.append(term.referencedTable);
    for (const auto& range : query.resourceRanges) targets.append(range.first);
    // embeddedPaths_ is complete only once rowJson has walked the select list, nested embeds
    // included, so this check cannot move up. An empty target means the queried table itself.
    for (const QString& target : targets)
        if (!target.isEmpty() && !embeddedPaths_.contains(target))
            throw BackendError(
                QStringLiteral("'%1' is not an embedded resource in this request").arg(target),
                QStringLiteral("PGRST108"), {},
                QStringLiteral("Verify that '%1' is included in the 'select' query parameter.").arg(target),
                400);
    return compiled;
}

// The table and alias must be those given to compile, as the pieces already refer to them. The
// paged form uses the alias in two separate scopes, inside for conditions and order and outside
// for the row, and reads source in both, so column rules also apply where the row is built.
QString SelectCompiler::rowsSql(const Compiled& compiled, const TableSchema& table, const QString& alias) {
    const QString name = quoteIdentifier(alias);
    if (compiled.limit.isEmpty())
        return QStringLiteral("SELECT %1 FROM %2 AS %3 WHERE %4 %5")
            .arg(compiled.rowJson, source(table), name, compiled.where, compiled.orderBy);
    // The page is picked by row id alone, so that the order and limit can come straight from an index;
    // rows are built for that page only. The page is the outer loop, so its order is the result's.
    return QStringLiteral(
               "SELECT %1 FROM (SELECT %3._rowid AS _page_rowid FROM %2 AS %3 WHERE %4 %5 %6) AS _page "
               "CROSS JOIN %2 AS %3 ON %3._rowid = _page._page_rowid")
        .arg(compiled.rowJson, source(table), name, compiled.where, compiled.orderBy, compiled.limit);
}

// Gives the conditions alone, without a select list. No embed is known at this level, so the name
// in a filter like lists=is.null is looked up as a column and fails when the table has none.
QString SelectCompiler::where(const Query& query, const TableSchema& table, const QString& alias) {
    query_ = &query;
    Level level;
    level.table = &table;
    level.alias = alias;
    return levelWhere(level);
}

QString SelectCompiler::rowJson(const QList<SelectItem>& items, Level& level) {
    // Keys and values alternate in this list, which is the argument order of json_object; half its
    // size is therefore the number of members.
    QStringList pairs;
    const TableSchema& table = *level.table;
    const QString alias = quoteIdentifier(level.alias);
    for (const SelectItem& item : items) {
        switch (item.kind) {
            case SelectItem::Kind::Star:
                for (const ColumnSchema& column : table.columns)
                    pairs << params_.add(column.name)
                          << outputExpression(column, alias + u'.' + quoteIdentifier(column.name));
                break;
            case SelectItem::Kind::Column: {
                const ColumnSchema* column = table.column(item.path.column);
                if (!column) unknownColumn(table.name, item.path.column);
                const QString ref = alias + u'.' + quoteIdentifier(column->name);
                QString value;
                if (item.path.isPlain()) {
                    value = outputExpression(*column, ref);
                    // A boolean is spelled out because a plain cast would give the text 1 or 0
                    // instead of true or false.
                    if (item.cast == QLatin1String("text"))
                        value =
                            column->type == ColumnType::Bool
                                ? QStringLiteral(
                                      "CASE WHEN %1 IS NULL THEN NULL WHEN %1 THEN 'true' ELSE 'false' END")
                                      .arg(ref)
                                : QStringLiteral("CAST(%1 AS TEXT)").arg(ref);
                } else {
                    const QString path = params_.add(jsonPathText(item.path));
                    // The ->> form must end as text for scalars too: the number 5 is cast to the
                    // string 5, and true, which json_extract reports as 1, is spelled out.
                    value = item.path.endsAsText()
                                ? QStringLiteral(
                                      "CASE json_type(%1, %2) WHEN 'true' THEN 'true' WHEN 'false' THEN "
                                      "'false' ELSE CAST(json_extract(%1, %2) AS TEXT) END")
                                      .arg(ref, path)
                            : item.cast == QLatin1String("text")
                                ? QStringLiteral("(%1 -> %2)").arg(ref, path)
                                : QStringLiteral("json(%1 -> %2)").arg(ref, path);
                }
                pairs << params_.add(item.outputName()) << value;
                break;
            }
            case SelectItem::Kind::Resource:
                // An embed with an empty child list returns no expression. It adds no member to
                // the row, but its EXISTS test has been registered by then, so it can still be
                // filtered on.
                if (item.spread) {
                    pairs << spreadPairs(item, level);
                } else if (const QString json = resourceJson(item, level); !json.isEmpty()) {
                    pairs << params_.add(item.outputName()) << json;
                }
                break;
            case SelectItem::Kind::Aggregate:
                // A lone count inside an embed is handled by resourceJson and does not get here;
                // aggregates in other places are refused.
                throw BackendError(QStringLiteral("Use of aggregate functions is not allowed"),
                                   QStringLiteral("PGRST123"), {}, {}, 400);
        }
    }
    // The count is taken after stars and spreads are expanded, so a single star over a table of 70
    // columns fails here.
    if (pairs.size() / 2 > kMaxRowMembers)
        throw BackendError(
            QStringLiteral("the embedded database cannot select more than %1 columns in one row")
                .arg(kMaxRowMembers),
            QStringLiteral("54011"),
            QStringLiteral("The select list of '%1' asks for %2.").arg(table.name).arg(pairs.size() / 2), {},
            400);
    return QStringLiteral("json_object(%1)").arg(pairs.join(QStringLiteral(", ")));
}

QStringList SelectCompiler::spreadPairs(const SelectItem& item, Level& parent) {
    const Relation rel = relation(*parent.table, item);
    // Lifting members needs at most one related row; a list would offer several values for the
    // same key.
    if (!rel.toOne)
        throw BackendError(
            QStringLiteral("A spread operation on '%1' is not possible").arg(item.name),
            QStringLiteral("PGRST119"),
            QStringLiteral("'%1' and '%2' do not form a many-to-one or one-to-one relationship")
                .arg(parent.table->name, item.name),
            {}, 400);
    SelectItem embed = item;
    embed.spread = false;
    // The related object is built as for a plain embed; its members are lifted into this row.
    const QString object = resourceJson(embed, parent);
    // These keys have to match the members rowJson wrote into the object: a star stands for the
    // target's columns, and an embed without children left no member behind.
    QStringList keys;
    for (const SelectItem& child : item.children) {
        if (child.kind == SelectItem::Kind::Star) {
            for (const ColumnSchema& column : rel.target->columns) keys.append(column.name);
        } else if (!(child.kind == SelectItem::Kind::Resource && child.children.isEmpty())) {
            keys.append(child.outputName());
        }
    }
    QStringList pairs;
    // The whole object expression is repeated for each key, so the statement grows with the number
    // of lifted members. When no related row exists the object is NULL, and the keys remain in the
    // row with null values.
    for (const QString& key : keys) {
        JsonPath path;
        path.steps.append(JsonPath::Step{key});
        pairs << params_.add(key)
              << QStringLiteral("json(%1 -> %2)").arg(object, params_.add(jsonPathText(path)));
    }
    return pairs;
}

// Compiles one embed as a subquery correlated with the parent's row and returns its JSON
// expression, empty when it has no children. On the way it registers the resource path and leaves
// the EXISTS test with the parent.
QString SelectCompiler::resourceJson(const SelectItem& item, Level& parent) {
    const Relation rel = relation(*parent.table, item);
    Level level;
    level.table = rel.target;
    level.alias = nextAlias();
    // An alias takes the place of the name in paths: users embedded under posts with the alias
    // author has the path posts.author, and filters must use that spelling.
    const QString key = item.alias.isEmpty() ? item.name : item.alias;
    level.path = parent.path.isEmpty() ? key : parent.path + u'.' + key;
    embeddedPaths_.append(level.path);
    // A range takes effect for a list only, as a count and a to-one object are returned below
    // without levelLimit.
    for (const auto& [path, range] : query_->resourceRanges) {
        if (path == level.path) {
            level.limit = range.first;
            level.offset = range.second;
        }
    }
    const QString join = QStringLiteral("%1.%2 = %3.%4")
                             .arg(quoteIdentifier(level.alias), quoteIdentifier(rel.remoteColumn),
                                  quoteIdentifier(parent.alias), quoteIdentifier(rel.localColumn));
    const bool countOnly =
        item.children.size() == 1 && item.children.first().kind == SelectItem::Kind::Aggregate &&
        item.children.first().aggregate == QLatin1String("count") && item.children.first().name.isEmpty();
    // Children are compiled before levelWhere runs below: a nested inner join adds its EXISTS test
    // to this level, and this level's own test then includes it. In this way an inner join deep
    // down also narrows the outer rows.
    const QString row = countOnly || item.children.isEmpty() ? QString() : rowJson(item.children, level);
    const QString from = QStringLiteral("FROM %1 AS %2 WHERE %3 AND %4")
                             .arg(source(*rel.target), quoteIdentifier(level.alias), join, levelWhere(level));
    // The test includes the embed's own filters. With lists.name=eq.x, an inner join keeps the
    // parents that have a list named x, and lists=is.null keeps those that have none.
    const QString exists = QStringLiteral("EXISTS (SELECT 1 %1)").arg(from);
    parent.resourceExists.insert(key, exists);
    if (item.innerJoin) parent.innerJoins.append(exists);
    // A count comes as a list with one object, such as [{"count":3}], and reads 0 when nothing
    // matches.
    if (countOnly) return QStringLiteral("json_array(json_object('count', (SELECT count(*) %1)))").arg(from);
    if (item.children.isEmpty()) return {};
    // The outer json() marks the value as JSON again, since SQLite may lose that mark when a value
    // leaves a subquery and would then quote the object as a string. No related row gives null
    // here, whereas the list form below gives an empty list.
    if (rel.toOne) return QStringLiteral("json((SELECT %1 %2))").arg(row, from);
    // Order and limit sit in the inner SELECT so that they act on rows before these are gathered;
    // outside, the limit would act on the single aggregated row.
    return QStringLiteral("json((SELECT json_group_array(json(_r)) FROM (SELECT %1 AS _r %2 %3 %4)))")
        .arg(row, from, levelOrder(level), levelLimit(level));
}

QString SelectCompiler::levelWhere(Level& level) {
    QStringList parts;
    // The query keeps the filters of all levels in one list. Each level picks those whose path
    // equals its own, so lists.name=eq.x is passed over at the top and compiled at the level lists
    // with the column name.
    for (const FilterNode& node : query_->filters) {
        QString path = node.referencedTable;
        // The resource prefix is cut off in a copy, because other levels read the same filter
        // again.
        FilterNode local = node;
        if (path.isEmpty() && node.kind == FilterNode::Kind::Condition) {
            const auto [resource, column] = splitResourcePath(node.column);
            // `rel=is.null` on an embed of this level names the embed itself.
            if (!level.resourceExists.contains(node.column) || !resource.isEmpty()) {
                path = resource;
                local.column = column;
            }
        }
        if (path == level.path) parts.append(filterSql(local, level));
    }
    parts += level.innerJoins;
    return joinConditions(parts, FilterNode::Kind::And);
}

QString SelectCompiler::levelOrder(Level& level) {
    QStringList terms;
    for (const OrderTerm& term : query_->order) {
        if (term.referencedTable != level.path) continue;
        const JsonPath path = parseColumnPath(term.column);
        const ColumnSchema* column = level.table->column(path.column);
        if (!column) unknownColumn(level.table->name, path.column);
        QString expr = quoteIdentifier(level.alias) + u'.' + quoteIdentifier(column->name);
        if (!path.isPlain())
            expr = QStringLiteral("json_extract(%1, %2)").arg(expr, params_.add(jsonPathText(path)));
        // The default follows PostgreSQL, which ranks null above all values: last when ascending,
        // first when descending. SQLite ranks it lowest, so the place is written out.
        const bool nullsFirst = term.nullsFirst.value_or(!term.ascending);
        // Where nulls go is moot for a column that holds none, and naming it keeps SQLite from reading the
        // order off an index (its indexes put nulls first).
        const bool neverNull = path.isPlain() && !column->nullable && !column->isPrivate && !column->readRule;
        // Private columns and columns with a read rule keep their NULLS clause even when declared
        // not null, because source may put NULL in place of their values.
        terms.append(expr + (term.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")) +
                     (neverNull    ? QString()
                      : nullsFirst ? QStringLiteral(" NULLS FIRST")
                                   : QStringLiteral(" NULLS LAST")));
    }
    return terms.isEmpty() ? QString() : QStringLiteral("ORDER BY ") + terms.join(QStringLiteral(", "));
}

QString SelectCompiler::levelLimit(const Level& level) {
    // SQLite accepts OFFSET only after LIMIT, so an offset alone is given LIMIT -1, which means no
    // limit: offset 20 binds -1 and 20. With neither set the text is empty, which tells rowsSql to
    // skip the paged form.
    if (!level.limit && !level.offset) return {};
    return QStringLiteral("LIMIT %1 OFFSET %2")
        .arg(params_.add(level.limit.value_or(-1)), params_.add(level.offset.value_or(0)));
}

QString SelectCompiler::filterSql(const FilterNode& node, Level& level) {
    QString sql;
    if (node.kind == FilterNode::Kind::Condition) {
        sql = conditionSql(node, level);
    } else if (node.kind == FilterNode::Kind::Or) {
        // LIKE terms of one group on the same value share one call, which reads the value once.
        QStringList parts;
        // groupOf maps an operator and column to a place in groups, and a null string in parts
        // holds the group's position. For name like a*, age gt 3, name like b*, parts becomes null
        // and the age condition, and the one group holds both patterns.
        QHash<QString, qsizetype> groupOf;
        QList<QList<const FilterNode*>> groups;
        for (const FilterNode& child : node.children) {
            // A LIKE on the name of an embed is sent through conditionSql, which rejects it,
            // instead of being looked up as a column.
            if (!isLikeTerm(child) || level.resourceExists.contains(child.column)) {
                parts.append(filterSql(child, level));
                continue;
            }
            // The operator belongs to the key because one call carries one case flag: like and
            // ilike on the same column make two groups.
            const QString key = child.op + u' ' + child.column;
            if (!groupOf.contains(key)) {
                groupOf.insert(key, groups.size());
                groups.append(QList<const FilterNode*>());
                parts.append(QString());
            }
            groups[groupOf.value(key)].append(&child);
        }
        // Groups were opened in the order of their null placeholders, so a running index pairs
        // them up. Compiled conditions are never null strings and are left alone.
        qsizetype group = 0;
        for (QString& part : parts)
            if (part.isNull()) part = likeSql(groups[group++], level);
        sql = u'(' + joinConditions(parts, node.kind) + u')';
    } else {
        QStringList parts;
        for (const FilterNode& child : node.children) parts.append(filterSql(child, level));
        sql = u'(' + joinConditions(parts, node.kind) + u')';
    }
    // What stands in sql is a parenthesised expression, a function call, a constant or an EXISTS
    // test, so NOT covers the whole of it. NULL stays NULL under NOT: a negated eq also leaves out
    // rows where the value is null.
    return node.negated ? QStringLiteral("NOT %1").arg(sql) : sql;
}

QString SelectCompiler::likeSql(const QList<const FilterNode*>& terms, Level& level) {
    // Column and case flag are taken from the first term alone, so the list must not be empty and
    // its terms must share both, which the grouping in filterSql ensures.
    const FilterNode& first = *terms.first();
    const Operand operand = columnOperand(*level.table, level.alias, first.column, params_);
    if (terms.size() == 1)
        return QStringLiteral("norv_like(%1, %2, %3)")
            .arg(operand.sql, params_.add(likePattern(first)), likeFold(first));
    QStringList calls;
    // With 150 patterns this makes three calls of 64, 64 and 22, joined with OR.
    for (qsizetype from = 0; from < terms.size(); from += kPatternsPerCall) {
        QStringList patterns;
        for (qsizetype i = from; i < std::min(terms.size(), from + kPatternsPerCall); ++i)
            patterns.append(params_.add(likePattern(*terms[i])));
        calls.append(QStringLiteral("norv_like_any(%1, %2, %3)")
                         .arg(operand.sql, likeFold(first), patterns.join(QStringLiteral(", "))));
    }
    return joinConditions(calls, FilterNode::Kind::Or);
}

QString SelectCompiler::conditionSql(const FilterNode& node, Level& level) {
    const QString op = node.op;
    if (level.resourceExists.contains(node.column)) {
        if (op != QLatin1String("is"))
            throw BackendError(
                QStringLiteral("Only is null or not is null filters are allowed on embedded resources"),
                QStringLiteral("PGRST120"), {}, {}, 400);
        const QString exists = level.resourceExists.value(node.column);
        const QString v = node.value.toLower();
        // is.null on an embed asks for parents without a related row, hence NOT EXISTS.
        return v == QLatin1String("null") ? QStringLiteral("NOT ") + exists : exists;
    }
    const Operand operand = columnOperand(*level.table, level.alias, node.column, params_);
    // Binds the filter text in the type the left side yields. SQLite does not convert between text
    // and numbers for a json_extract result, so the number 5 in a document would never equal the
    // text 5.
    auto bind = [&](const QString& text) -> QString {
        if (operand.column) return params_.add(value_codec::fromFilterText(*operand.column, text));
        if (operand.jsonValue) {
            // The brackets let a bare value be parsed as a list of one: 5 becomes [5] and is bound
            // as a number. An unquoted word does not parse and 1,2 gives two elements; both are
            // bound as the text they are. Booleans become 1 or 0, as json_extract returns them.
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]");
            if (document.isArray() && document.array().size() == 1) {
                const QJsonValue v = document.array().first();
                if (v.isDouble()) return params_.add(v.toDouble());
                if (v.isString()) return params_.add(v.toString());
                if (v.isBool()) return params_.add(qint64(v.toBool() ? 1 : 0));
            }
        }
        return params_.add(text);
    };
    static const QHash<QString, QString> comparisons = {
        {QStringLiteral("eq"), QStringLiteral("=")}, {QStringLiteral("neq"), QStringLiteral("<>")},
        {QStringLiteral("gt"), QStringLiteral(">")}, {QStringLiteral("gte"), QStringLiteral(">=")},
        {QStringLiteral("lt"), QStringLiteral("<")}, {QStringLiteral("lte"), QStringLiteral("<=")},
    };
    if (comparisons.contains(op)) {
        // Comparing with a literal NULL gives NULL, so no row matches for eq or for neq; finding
        // nulls takes the is operator.
        const QString value = node.valueIsNull ? QStringLiteral("NULL") : bind(node.value);
        return QStringLiteral("(%1 %2 %3)").arg(operand.sql, comparisons.value(op), value);
    }
    if (op == QLatin1String("like") || op == QLatin1String("ilike")) return likeSql({&node}, level);
    if (op == QLatin1String("is")) {
        const QString v = node.value.toLower();
        if (v == QLatin1String("null") || v == QLatin1String("unknown"))
            return QStringLiteral("(%1 IS NULL)").arg(operand.sql);
        if (v == QLatin1String("not_null")) return QStringLiteral("(%1 IS NOT NULL)").arg(operand.sql);
        // IS gives 0 for a null value where = would give NULL, so a negated is.true keeps the rows
        // that hold null.
        if (v == QLatin1String("true")) return QStringLiteral("(%1 IS 1)").arg(operand.sql);
        if (v == QLatin1String("false")) return QStringLiteral("(%1 IS 0)").arg(operand.sql);
        throw BackendError(QStringLiteral("\"failed to parse filter (is.%1)\"").arg(node.value),
                           QStringLiteral("PGRST100"), {}, {}, 400);
    }
    if (op == QLatin1String("in")) {
        QStringList placeholders;
        for (const QString& value : node.values) placeholders.append(bind(value));
        // An empty list can match nothing, which the constant 0 says directly; negated, it matches
        // every row.
        if (placeholders.isEmpty()) return QStringLiteral("0");
        return QStringLiteral("(%1 IN (%2))").arg(operand.sql, placeholders.join(QStringLiteral(", ")));
    }
    if ((op == QLatin1String("cs") || op == QLatin1String("cd") || op == QLatin1String("ov")) &&
        operand.column && operand.column->isArray()) {
        const QString value = bind(node.value);
        // A template whose placeholder is filled with the side being searched. For a column
        // [a,b,c] and the value [a,b], cs holds because no wanted member is missing, cd fails
        // because c is not in the value, and ov holds because a is shared. An empty value makes cs
        // true, as nothing can be missing.
        const QString inValue = QStringLiteral("(SELECT value FROM json_each(%1))");
        if (op == QLatin1String("cs"))
            return QStringLiteral("NOT EXISTS (SELECT 1 FROM json_each(%1) AS v WHERE v.value NOT IN %2)")
                .arg(value, inValue.arg(operand.sql));
        if (op == QLatin1String("cd"))
            return QStringLiteral("NOT EXISTS (SELECT 1 FROM json_each(%1) AS v WHERE v.value NOT IN %2)")
                .arg(operand.sql, inValue.arg(value));
        return QStringLiteral("EXISTS (SELECT 1 FROM json_each(%1) AS v WHERE v.value IN %2)")
            .arg(operand.sql, inValue.arg(value));
    }
    if ((op == QLatin1String("cs") || op == QLatin1String("cd")) && operand.column &&
        operand.column->isJson()) {
        QJsonParseError error;
        // Parsed only to check the syntax, in brackets so that a bare scalar passes; the text
        // itself is bound as it was written.
        QJsonDocument::fromJson(QByteArray("[") + node.value.toUtf8() + "]", &error);
        if (error.error != QJsonParseError::NoError)
            throw BackendError(QStringLiteral("invalid input syntax for type json"), QStringLiteral("22P02"),
                               {}, {}, 400);
        const QString value = params_.add(node.value);
        // Contained-by is containment with the two sides swapped, so one function serves both
        // operators.
        return op == QLatin1String("cs")
                   ? QStringLiteral("norv_json_contains(%1, %2)").arg(operand.sql, value)
                   : QStringLiteral("norv_json_contains(%1, %2)").arg(value, operand.sql);
    }
    // Reached by unknown operators, and by cs, cd and ov where the left side is a JSON path or a
    // column of a type they have no meaning for here, such as ov on a JSON column.
    throw BackendError(QStringLiteral("operator %1 is not supported on column %2").arg(op, node.column),
                       QStringLiteral("42883"), {}, {}, 404);
}

}  // namespace norv::backend::embedded
