#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <optional>

#include "platform/backend/filter_value.h"
#include "platform/backend/query.h"
#include "platform/backend/transport.h"

namespace norv::backend {

struct OrderOptions {
    bool ascending = true;
    // Initialised so that `{.ascending = false}` lists no missing member.
    std::optional<bool> nullsFirst = std::nullopt;  // unset: nulls last ascending, first descending
    QString referencedTable = {};
};

// Filters, ordering, paging and the expected row count of a request, then execute().
//
// Every method changes this builder and returns it, so calls chain on a temporary
// (`client.from("notes").select().eq("id", id).single().execute()`) as well as on a named builder.
// A builder is a cheap value: copies are independent requests.
class FilterBuilder {
public:
    FilterBuilder(std::shared_ptr<Transport> transport, Query query);
    // A call of a database function whose returned rows the methods shape.
    FilterBuilder(std::shared_ptr<Transport> transport, QString function, QJsonObject params);

    // Writes: give the written rows back, shaped by `columns`.
    FilterBuilder& select(const QString& columns = QStringLiteral("*"));

    FilterBuilder& eq(const QString& column, const FilterValue& value);
    FilterBuilder& neq(const QString& column, const FilterValue& value);
    FilterBuilder& gt(const QString& column, const FilterValue& value);
    FilterBuilder& gte(const QString& column, const FilterValue& value);
    FilterBuilder& lt(const QString& column, const FilterValue& value);
    FilterBuilder& lte(const QString& column, const FilterValue& value);
    FilterBuilder& like(const QString& column, const QString& pattern);
    FilterBuilder& ilike(const QString& column, const QString& pattern);
    // `value`: null, true, false (or the text "unknown" / "not_null").
    FilterBuilder& is(const QString& column, const FilterValue& value);
    FilterBuilder& inFilter(const QString& column, std::initializer_list<FilterValue> values);
    FilterBuilder& inFilter(const QString& column, const QList<FilterValue>& values);
    template <typename Range>
    FilterBuilder& inFilter(const QString& column, const Range& values) {
        QList<FilterValue> list;
        for (const auto& value : values) list.append(FilterValue(value));
        return inFilter(column, list);
    }
    // Text in the logic-tree grammar: "title.ilike.%a%,and(x.eq.1,y.gt.2)". Malformed text throws
    // BackendError PGRST100 here, before anything is sent.
    FilterBuilder& orFilter(const QString& filters, const QString& referencedTable = {});
    // `operatorName` as the filter grammar spells it ("eq", "in", "is", "like(any)"); `value` is the
    // operand's text in that grammar, e.g. "(1,2)" for in.
    FilterBuilder& notFilter(const QString& column, const QString& operatorName, const FilterValue& value);
    FilterBuilder& filter(const QString& column, const QString& operatorName, const FilterValue& value);
    // eq for every key of `values`.
    FilterBuilder& match(const QJsonObject& values);

    FilterBuilder& order(const QString& column, const OrderOptions& options = {});
    FilterBuilder& limit(qint64 count, const QString& referencedTable = {});
    // Rows from..to, both inclusive, counted from 0.
    FilterBuilder& range(qint64 from, qint64 to, const QString& referencedTable = {});
    // Exactly one row: execute() gives that object; zero or several rows fail with PGRST116.
    FilterBuilder& single();
    // Zero or one row: execute() gives the object or null; several rows fail with PGRST116.
    FilterBuilder& maybeSingle();
    FilterBuilder& count(CountOption option = CountOption::Exact);
    // Only the count, no rows.
    FilterBuilder& head(bool headOnly = true);

    // The rows array, or the one object (or null) for single()/maybeSingle(), or an RPC's result.
    QCoro::Task<QJsonValue> execute() const;
    QCoro::Task<Response> executeResponse() const;

    const Query& query() const { return query_; }
    bool isRpc() const { return !function_.isEmpty(); }
    RpcCall rpcCall() const;

private:
    FilterBuilder& addCondition(const QString& column, const QString& op, const FilterValue& value);

    std::shared_ptr<Transport> transport_;
    Query query_;
    QString function_;
    QJsonObject params_;
};

// Checks a response against the row count the caller expects and reduces it to the object (or null)
// for single / maybeSingle. Throws BackendError PGRST116 (406) when the count does not fit.
Response shapeResponse(Response response, Cardinality cardinality);

}  // namespace norv::backend
