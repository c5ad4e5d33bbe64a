#include "platform/backend/stream_builder.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/backend/table_watch.h"

namespace norv::backend {

namespace {

// The live part of one table stream. The stream's core owns it through its listen/cancel hooks; it
// reaches the core only weakly, so dropping the last Stream copy frees both.
class TableStreamState : public std::enable_shared_from_this<TableStreamState> {
public:
    TableStreamState(std::shared_ptr<Transport> transport, Query query, std::optional<RowFilter> filter,
                     QStringList watched, std::weak_ptr<detail::StreamCore> core)
        : transport_(std::move(transport)),
          query_(std::move(query)),
          filter_(std::move(filter)),
          watched_(std::move(watched)),
          core_(std::move(core)) {}

    void start() {
        ++generation_;
        reading_ = false;
        changedMeanwhile_ = false;
        last_.reset();
        std::weak_ptr<TableStreamState> weak = weak_from_this();
        auto onChange = [weak] {
            if (auto self = weak.lock()) self->read();
        };
        subscriptions_.clear();
        // A view is heard through the tables it reads: realtime streams tables only.
        for (const QString& table : watched_)
            subscriptions_.push_back(transport_->subscribe(table, onChange));
        if (!watched_.isEmpty()) {
            read();
            return;
        }
        // Row notices let the table's streams share one subscription that wakes only those a write concerns.
        if (auto watch = TableWatch::of(transport_, query_.table))
            subscription_ = watch->add(filter_, std::move(onChange));
        else if (filter_)
            subscription_ = transport_->subscribeWhere(query_.table, *filter_, std::move(onChange));
        else
            subscription_ = transport_->subscribe(query_.table, std::move(onChange));
        read();
    }

    void stop() {
        // A read still in flight sees the new generation and drops its result.
        ++generation_;
        subscription_.reset();
        subscriptions_.clear();
    }

    void read() {
        if (reading_) {
            changedMeanwhile_ = true;
            return;
        }
        reading_ = true;
        readLoop(shared_from_this(), generation_);
    }

private:
    static QCoro::Task<void> readLoop(std::shared_ptr<TableStreamState> self, quint64 generation) {
        do {
            self->changedMeanwhile_ = false;
            std::optional<QJsonArray> rows;
            std::exception_ptr error;
            try {
                auto request = self->transport_->execute(self->query_);
                const Response response = co_await request;
                rows = response.data.toArray();
            } catch (...) {
                error = std::current_exception();
            }
            if (generation != self->generation_) co_return;
            auto core = self->core_.lock();
            if (!core) co_return;
            if (error) {
                core->addError(error);
            } else if (!self->last_ || *self->last_ != *rows) {
                self->last_ = rows;
                detail::emitData<QJsonArray>(*core, *rows);
            }
            // A listener's callback may have cancelled, or cancelled and listened again.
            if (generation != self->generation_) co_return;
        } while (self->changedMeanwhile_);
        self->reading_ = false;
    }

    std::shared_ptr<Transport> transport_;
    Query query_;
    std::optional<RowFilter> filter_;  // an equality all the stream's rows satisfy
    QStringList watched_;              // tables heard in place of the queried one
    std::vector<std::unique_ptr<ChangeSubscription>> subscriptions_;
    std::weak_ptr<detail::StreamCore> core_;
    std::unique_ptr<ChangeSubscription> subscription_;
    quint64 generation_ = 0;
    bool reading_ = false;
    bool changedMeanwhile_ = false;
    std::optional<QJsonArray> last_;  // what listeners last got, to skip writes that left the list as it was
};

// An equality every row of the stream satisfies, so that writes elsewhere in the table can pass it by;
// one on the primary key when there is one, since writes do not move rows out of it.
std::optional<RowFilter> rowFilter(const Query& query, const QStringList& primaryKey) {
    std::optional<RowFilter> chosen;
    for (const FilterNode& node : query.filters) {
        if (node.kind != FilterNode::Kind::Condition || node.negated || node.op != QLatin1String("eq") ||
            node.valueIsNull || !node.referencedTable.isEmpty() || node.column.contains(u'.') ||
            node.column.contains(QLatin1String("->")))
            continue;
        const bool key = primaryKey == QStringList{node.column};
        if (!chosen || (key && !chosen->keyColumn)) chosen = RowFilter{node.column, node.value, key};
    }
    return chosen;
}

}  // namespace

StreamBuilder::StreamBuilder(std::shared_ptr<Transport> transport, QString table, QStringList primaryKey)
    : transport_(std::move(transport)), primaryKey_(std::move(primaryKey)) {
    if (primaryKey_.isEmpty())
        throw std::invalid_argument("a table stream needs the table's primary key columns");
    query_.table = std::move(table);
    query_.operation = Operation::Select;
}

StreamBuilder& StreamBuilder::addCondition(const QString& column, const QString& op,
                                           const FilterValue& value) {
    query_.filters.append(makeCondition(column, op, value));
    return *this;
}

StreamBuilder& StreamBuilder::eq(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("eq"), value);
}
StreamBuilder& StreamBuilder::neq(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("neq"), value);
}
StreamBuilder& StreamBuilder::lt(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("lt"), value);
}
StreamBuilder& StreamBuilder::lte(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("lte"), value);
}
StreamBuilder& StreamBuilder::gt(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("gt"), value);
}
StreamBuilder& StreamBuilder::gte(const QString& column, const FilterValue& value) {
    return addCondition(column, QStringLiteral("gte"), value);
}

StreamBuilder& StreamBuilder::inFilter(const QString& column, std::initializer_list<FilterValue> values) {
    return inFilter(column, QList<FilterValue>(values));
}

StreamBuilder& StreamBuilder::inFilter(const QString& column, const QList<FilterValue>& values) {
    query_.filters.append(makeInCondition(column, values));
    return *this;
}

StreamBuilder& StreamBuilder::watching(const QStringList& tables) {
    watched_ = tables;
    return *this;
}

StreamBuilder& StreamBuilder::order(const QString& column, bool ascending) {
    query_.order.append(OrderTerm{column, ascending, std::nullopt, {}});
    return *this;
}

StreamBuilder& StreamBuilder::limit(qint64 count) {
    query_.limit = count;
    return *this;
}

Stream<QJsonArray> StreamBuilder::asStream() const {
    auto core = std::make_shared<detail::StreamCore>();
    auto state = std::make_shared<TableStreamState>(transport_, query_, rowFilter(query_, primaryKey_),
                                                    watched_, core);
    core->onListen = [state] { state->start(); };
    core->onCancel = [state] { state->stop(); };
    return Stream<QJsonArray>(core);
}

}  // namespace norv::backend
