#include "platform/backend/stream_builder.h"

#include <exception>
#include <optional>
#include <stdexcept>

namespace norv::backend {

namespace {

// The live part of one table stream. The stream's core owns it through its listen/cancel hooks; it
// reaches the core only weakly, so dropping the last Stream copy frees both.
class TableStreamState : public std::enable_shared_from_this<TableStreamState> {
public:
    TableStreamState(std::shared_ptr<Transport> transport, Query query,
                     std::weak_ptr<detail::StreamCore> core)
        : transport_(std::move(transport)), query_(std::move(query)), core_(std::move(core)) {}

    void start() {
        ++generation_;
        reading_ = false;
        changedMeanwhile_ = false;
        last_.reset();
        std::weak_ptr<TableStreamState> weak = weak_from_this();
        subscription_ = transport_->subscribe(query_.table, [weak] {
            if (auto self = weak.lock()) self->read();
        });
        read();
    }

    void stop() {
        // A read still in flight sees the new generation and drops its result.
        ++generation_;
        subscription_.reset();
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
                const Response response = co_await self->transport_->execute(self->query_);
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
    std::weak_ptr<detail::StreamCore> core_;
    std::unique_ptr<ChangeSubscription> subscription_;
    quint64 generation_ = 0;
    bool reading_ = false;
    bool changedMeanwhile_ = false;
    std::optional<QJsonArray> last_;  // what listeners last got, to skip writes that left the list as it was
};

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
    auto state = std::make_shared<TableStreamState>(transport_, query_, core);
    core->onListen = [state] { state->start(); };
    core->onCancel = [state] { state->stop(); };
    return Stream<QJsonArray>(core);
}

}  // namespace norv::backend
