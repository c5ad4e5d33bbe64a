/*
 * Collects a table query or a procedure call through chained setters and hands it to a Transport
 * when executed. The setters only change the stored query and return the builder, so nothing is
 * sent before execute or executeResponse. A procedure call carries the same query as its shape, so
 * filters, order and cardinality go along with it. Each reply passes through shapeResponse, which
 * turns a list of rows into a single row where that was asked for.
 */
#include "platform/backend/filter_builder.h"

#include <QJsonArray>
#include <limits>

#include "platform/backend/backend_error.h"
#include "platform/backend/filter_parser.h"

namespace norv::backend {

namespace {

// Transport and query are taken by value so that they live in the coroutine's own frame while it
// waits. The cardinality is read first because the query is moved away on the next line.
QCoro::Task<Response> run(std::shared_ptr<Transport> transport, Query query) {
    const Cardinality cardinality = query.cardinality;
    auto request = transport->execute(std::move(query));
    Response response = co_await request;
    co_return shapeResponse(std::move(response), cardinality);
}

// The counterpart of run for procedure calls; here the cardinality sits in the call's shape and
// must likewise be read before the move.
QCoro::Task<Response> runRpc(std::shared_ptr<Transport> transport, RpcCall call) {
    const Cardinality cardinality = call.shape.cardinality;
    auto calling = transport->rpc(std::move(call));
    Response response = co_await calling;
    co_return shapeResponse(std::move(response), cardinality);
}

// Owns the inner task, which therefore lives until its response has arrived.
QCoro::Task<QJsonValue> dataOf(QCoro::Task<Response> task) {
    Response response = co_await task;
    co_return response.data;
}

// The limit is always replaced, the offset only when one is given. So range(10, 19) followed by
// limit(5) keeps offset 10 and asks for 5 rows.
void setRange(Query& query, const QString& referencedTable, std::optional<qint64> limit,
              std::optional<qint64> offset) {
    if (referencedTable.isEmpty()) {
        query.limit = limit;
        if (offset) query.offset = offset;
        return;
    }
    // Each referenced table has one entry at most, so a repeated call changes the existing one
    // instead of adding a second.
    for (auto& [path, range] : query.resourceRanges) {
        if (path == referencedTable) {
            range.first = limit;
            if (offset) range.second = offset;
            return;
        }
    }
    query.resourceRanges.append({referencedTable, {limit, offset}});
}

}  // namespace

// Many, and data that is not a list, pass through unchanged. One row is unwrapped from its list.
// No rows give null for MaybeSingle but throw for Single, and two or more rows throw for both.
Response shapeResponse(Response response, Cardinality cardinality) {
    if (cardinality == Cardinality::Many || !response.data.isArray()) return response;
    const QJsonArray rows = response.data.toArray();
    if (rows.size() == 1) {
        response.data = rows.first();
        return response;
    }
    if (rows.isEmpty() && cardinality == Cardinality::MaybeSingle) {
        response.data = QJsonValue::Null;
        return response;
    }
    throw BackendError(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                       QStringLiteral("PGRST116"),
                       QStringLiteral("The result contains %1 rows").arg(rows.size()), {}, 406);
}

FilterBuilder::FilterBuilder(std::shared_ptr<Transport> transport, Query query)
    : transport_(std::move(transport)), query_(std::move(query)) {}

// The query keeps its defaults here and is filled by the same setters, to be sent as the shape of
// the call.
FilterBuilder::FilterBuilder(std::shared_ptr<Transport> transport, QString function, QJsonObject params)
    : transport_(std::move(transport)), function_(std::move(function)), params_(std::move(params)) {}

// A later call replaces the columns. The returning flag is set as well, and no setter here clears
// it again.
FilterBuilder& FilterBuilder::select(const QString& columns) {
    query_.columns = columns;
    query_.returning = true;
    return *this;
}

// Passes the value on as a FilterValue, without building filter text as filter() does. Conditions
// add up: two calls for the same column leave two conditions.
FilterBuilder& FilterBuilder::addCondition(const QString& column, const QString& op,
                                           const FilterValue& value) {
    query_.filters.append(makeCondition(column, op, value));
    return *this;
}

FilterBuilder& FilterBuilder::eq(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("eq"), value);
}
FilterBuilder& FilterBuilder::neq(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("neq"), value);
}
FilterBuilder& FilterBuilder::gt(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("gt"), value);
}
FilterBuilder& FilterBuilder::gte(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("gte"), value);
}
FilterBuilder& FilterBuilder::lt(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("lt"), value);
}
FilterBuilder& FilterBuilder::lte(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("lte"), value);
}
FilterBuilder& FilterBuilder::like(const QString& column, const QString& pattern) {
    return addCondition(column, QStringLiteral("like"), pattern);
}
FilterBuilder& FilterBuilder::ilike(const QString& column, const QString& pattern) {
    return addCondition(column, QStringLiteral("ilike"), pattern);
}

FilterBuilder& FilterBuilder::is(const QString& column, const FilterValue& value) {
    // Through the parser, so only null/true/false/unknown/not_null get in.
    query_.filters.append(parseFilterParam(column, QStringLiteral("is.") + value.text()));
    return *this;
}

FilterBuilder& FilterBuilder::inFilter(const QString& column, std::initializer_list<FilterValue> values) {
    return inFilter(column, QList<FilterValue>(values));
}

FilterBuilder& FilterBuilder::inFilter(const QString& column, const QList<FilterValue>& values) {
    query_.filters.append(makeInCondition(column, values));
    return *this;
}

// The argument is filter syntax for a whole group of conditions, not one verbatim value. The
// referenced table is set on the group's root node only.
FilterBuilder& FilterBuilder::orFilter(const QString& filters, const QString& referencedTable) {
    FilterNode node = parseLogicTree(QStringLiteral("or"), filters);
    node.referencedTable = referencedTable;
    query_.filters.append(std::move(node));
    return *this;
}

// Puts the negation into the operator, so eq with the value 5 reaches the parser as "not.eq.5".
FilterBuilder& FilterBuilder::notFilter(const QString& column, const QString& operatorName,
                                        const FilterValue& value) {
    return filter(column, QStringLiteral("not.") + operatorName, value);
}

FilterBuilder& FilterBuilder::filter(const QString& column, const QString& operatorName,
                                     const FilterValue& value) {
    // A plain parameter's value is taken verbatim, so the operand cannot add terms of its own.
    query_.filters.append(parseFilterParam(column, operatorName + u'.' + value.text()));
    return *this;
}

// Adds one equality condition per key, so an empty object adds none and leaves the query as it
// was.
FilterBuilder& FilterBuilder::match(const QJsonObject& values) {
    for (auto it = values.begin(); it != values.end(); ++it) eq(it.key(), it.value());
    return *this;
}

// Terms are kept in the order of the calls; a later call adds a term and does not replace an
// earlier one.
FilterBuilder& FilterBuilder::order(const QString& column, const OrderOptions& options) {
    query_.order.append(OrderTerm{column, options.ascending, options.nullsFirst, options.referencedTable});
    return *this;
}

// Passes no offset, so one set earlier by range() stays in force.
FilterBuilder& FilterBuilder::limit(qint64 count, const QString& referencedTable) {
    setRange(query_, referencedTable, count, std::nullopt);
    return *this;
}

FilterBuilder& FilterBuilder::range(qint64 from, qint64 to, const QString& referencedTable) {
    // A range wider than any table asks for every row from `from` on: the count saturates, never wraps.
    qint64 count = 0;
    // Both ends are included, hence the added one: range(0, 9) asks for 10 rows from offset 0.
    // With from 0 and to at the largest qint64 the difference still fits, and it is the added one
    // that overflows.
    if (__builtin_sub_overflow(to, from, &count) || __builtin_add_overflow(count, 1, &count))
        count = std::numeric_limits<qint64>::max();
    setRange(query_, referencedTable, count, from);
    return *this;
}

// Adds no limit to the query; the number of rows is checked on the reply. Between single() and
// maybeSingle() the last call counts.
FilterBuilder& FilterBuilder::single() {
    query_.cardinality = Cardinality::Single;
    return *this;
}

FilterBuilder& FilterBuilder::maybeSingle() {
    query_.cardinality = Cardinality::MaybeSingle;
    return *this;
}

FilterBuilder& FilterBuilder::count(CountOption option) {
    query_.count = option;
    return *this;
}

FilterBuilder& FilterBuilder::head(bool headOnly) {
    query_.head = headOnly;
    return *this;
}

// Copies the parts and leaves the builder unchanged, so it can be executed again.
RpcCall FilterBuilder::rpcCall() const {
    return RpcCall{function_, params_, query_};
}

QCoro::Task<Response> FilterBuilder::executeResponse() const {
    // The coroutines take copies: the builder may be a temporary that is gone before the task ends.
    if (isRpc()) return runRpc(transport_, rpcCall());
    return run(transport_, query_);
}

// Gives only the data of the response; a caller who needs the rest of it uses executeResponse.
QCoro::Task<QJsonValue> FilterBuilder::execute() const {
    return dataOf(executeResponse());
}

}  // namespace norv::backend
