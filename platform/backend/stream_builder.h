#pragma once

#include <QJsonArray>
#include <QStringList>
#include <initializer_list>
#include <memory>

#include "platform/backend/filter_value.h"
#include "platform/backend/query.h"
#include "platform/backend/transport.h"
#include "platform/state/stream.h"

namespace norv::backend {

// A realtime view of a table: `from("notes").stream({"id"}).eq("creator_id", uid).order("created_at")`.
//
// The stream emits the whole matching list when it gets its first listener, and again after every
// committed write on the table that changes that list. Reads are coalesced: while one is in flight,
// further changes cause exactly one more read when it ends. A failed read is a stream error; the stream
// stays open and reads again on the next change. The last listener's cancel ends the table subscription.
// A stream with an eq filter reads again only after writes that may touch rows of that equality, where
// the transport can tell (row notices of the embedded engine, filtered channels of the hosted one).
class StreamBuilder {
public:
    StreamBuilder(std::shared_ptr<Transport> transport, QString table, QStringList primaryKey);

    StreamBuilder& eq(const QString& column, const FilterValue& value);
    StreamBuilder& neq(const QString& column, const FilterValue& value);
    StreamBuilder& lt(const QString& column, const FilterValue& value);
    StreamBuilder& lte(const QString& column, const FilterValue& value);
    StreamBuilder& gt(const QString& column, const FilterValue& value);
    StreamBuilder& gte(const QString& column, const FilterValue& value);
    StreamBuilder& inFilter(const QString& column, std::initializer_list<FilterValue> values);
    StreamBuilder& inFilter(const QString& column, const QList<FilterValue>& values);
    template <typename Range>
    StreamBuilder& inFilter(const QString& column, const Range& values) {
        QList<FilterValue> list;
        for (const auto& value : values) list.append(FilterValue(value));
        return inFilter(column, list);
    }
    StreamBuilder& order(const QString& column, bool ascending = true);
    // Reads again after writes to `tables` in place of the queried one: a view's stream names the tables
    // whose rows the view shows, since hosted realtime streams tables, not views.
    StreamBuilder& watching(const QStringList& tables);
    StreamBuilder& limit(qint64 count);

    Stream<QJsonArray> asStream() const;
    operator Stream<QJsonArray>() const { return asStream(); }

    // The read done for every emission.
    const Query& query() const { return query_; }
    const QStringList& primaryKey() const { return primaryKey_; }

private:
    StreamBuilder& addCondition(const QString& column, const QString& op, const FilterValue& value);

    std::shared_ptr<Transport> transport_;
    Query query_;
    QStringList primaryKey_;
    QStringList watched_;
};

}  // namespace norv::backend
