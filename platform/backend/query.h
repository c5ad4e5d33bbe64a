#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace norv::backend {

// How deep groups of a filter, and embedded resources of a select list, may nest: the parsers refuse
// deeper text before their recursion can exhaust the stack.
inline constexpr int kMaxQueryNesting = 32;

// One condition or group of a row filter, in the shape of the REST filter grammar:
//   column.op.value      a condition; `column` may carry a JSON path (content->0->>insert)
//   and(...) / or(...)   groups, nested to any depth
//   not.op               a negated condition (negated = true)
// Values are kept as text exactly as the filter grammar reads them (after unquoting), so that both
// transports interpret them with the column's type; `in` keeps its list in `values`.
struct FilterNode {
    enum class Kind { Condition, And, Or };

    Kind kind = Kind::Condition;
    bool negated = false;

    // Condition
    QString column;            // "title", "content->0->>insert", "users.id" (embedded resource)
    QString op;                // eq neq gt gte lt lte like ilike is in cs cd ov fts ...
    QString value;             // unquoted text; for `is`: null, true, false or unknown
    QStringList values;        // for `in`
    bool valueIsNull = false;  // eq/neq/... against an explicit JSON null from a builder call

    // And / Or
    QList<FilterNode> children;

    // For filters on an embedded resource (`referencedTable` of or/order/limit): the resource path.
    QString referencedTable;

    bool operator==(const FilterNode&) const = default;
};

struct OrderTerm {
    QString column;  // may carry a JSON path
    bool ascending = true;
    std::optional<bool>
        nullsFirst;           // default: nulls last ascending, first descending (as the hosted database)
    QString referencedTable;  // ordering of an embedded resource's rows
    bool operator==(const OrderTerm&) const = default;
};

enum class Operation { Select, Insert, Update, Upsert, Delete };

// How many rows the caller expects back.
enum class Cardinality { Many, Single, MaybeSingle };

enum class CountOption { None, Exact, Planned, Estimated };

// A request against one table, built by the query builder and handed to a transport.
struct Query {
    QString table;
    Operation operation = Operation::Select;

    // Select list in the select grammar ("*, note_likes: note_likes (count)"); for writes, the columns
    // returned when the caller asked for the written rows.
    QString columns = QStringLiteral("*");
    bool returning = false;  // writes: give the written rows back

    QList<FilterNode> filters;  // all must hold
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    // limit/offset applied to an embedded resource: resource path -> (limit, offset)
    QList<std::pair<QString, std::pair<std::optional<qint64>, std::optional<qint64>>>> resourceRanges;

    Cardinality cardinality = Cardinality::Many;
    CountOption count = CountOption::None;
    bool head = false;  // count only, no rows

    // Writes
    QJsonArray rows;         // insert / upsert: one object per row
    QJsonObject values;      // update: column -> new value
    QStringList onConflict;  // upsert: the unique columns (empty = primary key)
    bool ignoreDuplicates = false;
    bool defaultToNull = true;  // bulk insert: missing columns become null (false: their default)
};

// A call of a remote procedure; its result may be filtered and ordered like a table when it is a set.
struct RpcCall {
    QString function;
    QJsonObject params;
    Query shape;  // table unused; filters, order, range, cardinality on the returned rows
};

struct Response {
    QJsonValue data;              // an array, or one object for single / maybeSingle, or null
    std::optional<qint64> count;  // when a count was asked
    int status = 200;
};

}  // namespace norv::backend
