#include "platform/backend/stream_builder.h"

#include <QMutex>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/async/background.h"
#include "platform/backend/order_values.h"
#include "platform/backend/table_watch.h"

namespace norv::backend {

namespace {

// Lists are patched by at most this many written rows; more are read whole.
constexpr qsizetype kMostPatchedRows = 64;
// Lists of at least this many rows are patched on a pool thread; a shorter one costs less than the handing
// over.
constexpr qsizetype kLeastPatchedAway = 1024;

// The keys of a list's rows, in order: a row whose order values a write changed is found among them,
// instead of by a look into every row of the list. Made at the first need on a pool thread (a whole read
// of thousands of rows starts that at once, without holding up its list), or kept from the patch that made
// the list.
class ListKeys {
public:
    using Keys = QList<std::optional<QString>>;

    ListKeys(QJsonArray rows, QString keyColumn) : rows_(std::move(rows)), keyColumn_(std::move(keyColumn)) {}
    explicit ListKeys(Keys keys) : keys_(std::move(keys)) {}

    // Called on pool threads only: the first caller makes them, others wait for it.
    Keys keys() {
        QMutexLocker lock(&mutex_);
        if (!keys_) {
            Keys made;
            made.reserve(rows_.size());
            for (const QJsonValue& row : std::as_const(rows_))
                made.append(rowKeyText(row.toObject().value(keyColumn_)));
            keys_ = std::move(made);
            rows_ = QJsonArray();
        }
        return *keys_;
    }

private:
    QMutex mutex_;
    QJsonArray rows_;
    QString keyColumn_;
    std::optional<Keys> keys_;
};

// A list with the rows of a write read again, whether they changed it, and the keys of its rows when the
// patch had them.
struct Patched {
    QJsonArray rows;
    bool changed = false;
    std::optional<ListKeys::Keys> keys;
};

// The live part of one table stream. The stream's core owns it through its listen/cancel hooks; it
// reaches the core only weakly, so dropping the last Stream copy frees both.
class TableStreamState : public std::enable_shared_from_this<TableStreamState> {
public:
    TableStreamState(std::shared_ptr<Transport> transport, Query query, std::optional<RowFilter> filter,
                     QString keyColumn, QStringList watched, std::weak_ptr<detail::StreamCore> core)
        : transport_(std::move(transport)),
          query_(std::move(query)),
          filter_(std::move(filter)),
          keyColumn_(std::move(keyColumn)),
          watched_(std::move(watched)),
          core_(std::move(core)) {}

    void start() {
        ++generation_;
        reading_ = false;
        changedMeanwhile_ = false;
        last_.reset();
        lastKeys_.reset();
        reader_ = nullptr;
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
        if (auto watch = TableWatch::of(transport_, query_.table)) {
            auto reader = watch->add(filter_, std::move(onChange), keyColumn_);
            if (!keyColumn_.isEmpty()) reader_ = reader.get();
            subscription_ = std::move(reader);
        } else if (filter_)
            subscription_ = transport_->subscribeWhere(query_.table, *filter_, std::move(onChange));
        else
            subscription_ = transport_->subscribe(query_.table, std::move(onChange));
        read();
    }

    void stop() {
        // A read still in flight sees the new generation and drops its result.
        ++generation_;
        reader_ = nullptr;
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
            // The rows written since the last read: a list that has them all can be patched with just them.
            std::optional<QStringList> keys;
            if (self->reader_ && self->last_) {
                const RowChanges changes = self->reader_->takeChanges();
                if (!changes.everything && !changes.deleted && changes.keys.size() <= kMostPatchedRows)
                    keys = changes.keys;
            } else if (self->reader_) {
                self->reader_->takeChanges();  // the whole read covers them
            }
            // Another read already had the rows that woke this one.
            if (keys && keys->isEmpty()) continue;
            std::optional<QJsonArray> rows;
            std::optional<bool> changed;            // known for a patched list, without comparing it whole
            std::optional<ListKeys::Keys> rowKeys;  // known for a list patched with them
            std::exception_ptr error;
            try {
                if (keys) {
                    auto patching = self->patched(*keys);
                    if (std::optional<Patched> patched = co_await patching) {
                        rows = std::move(patched->rows);
                        changed = patched->changed;
                        rowKeys = std::move(patched->keys);
                    }
                }
                if (!rows && generation == self->generation_) {
                    auto request = self->transport_->execute(self->query_);
                    const Response response = co_await request;
                    rows = response.data.toArray();
                }
            } catch (...) {
                error = std::current_exception();
            }
            if (generation != self->generation_) co_return;
            // A whole read of thousands of rows is told apart from the last list on a pool thread: comparing
            // them takes the window frames.
            if (!error && rows && !changed && self->last_ && rows->size() >= kLeastPatchedAway) {
                auto comparing =
                    runInBackground([last = *self->last_, fresh = *rows] { return last != fresh; });
                changed = co_await comparing;
                if (generation != self->generation_) co_return;
            }
            auto core = self->core_.lock();
            if (!core) co_return;
            if (error) {
                // What the failed read was to take in is unknown to the list: the next read is whole.
                self->last_.reset();
                self->lastKeys_.reset();
                core->addError(error);
            } else if (rows && (changed ? *changed : !self->last_ || *self->last_ != *rows)) {
                self->last_ = rows;
                self->keepKeys(*rows, std::move(rowKeys));
                detail::emitData<QJsonArray>(*core, *rows);
            }
            // A listener's callback may have cancelled, or cancelled and listened again.
            if (generation != self->generation_) co_return;
        } while (self->changedMeanwhile_);
        self->reading_ = false;
    }

    // The last list with the rows of `keys` read again, as reading the whole list would give it; none when
    // that cannot be told without reading it all (a row came in or moved among equal or unorderable
    // neighbours, or came into a list with a limit, or the limit may bring in rows not read).
    QCoro::Task<std::optional<Patched>> patched(QStringList keys) {
        Query query = query_;
        QList<FilterValue> values;
        for (const QString& key : keys) values.append(FilterValue(key));
        query.filters.append(makeInCondition(keyColumn_, values));
        query.order.clear();
        query.limit.reset();
        auto request = transport_->execute(std::move(query));
        const Response response = co_await request;
        if (!last_) co_return std::nullopt;
        if (last_->size() < kLeastPatchedAway)
            co_return patchList(*last_, response.data.toArray(), keys, nullptr);
        // Finding the rows in a list of thousands takes the window a frame: that runs on a pool thread, on
        // copies that share their data with the list, with the keys of its rows.
        auto patching =
            runInBackground([self = shared_from_this(), list = *last_, fresh = response.data.toArray(),
                             keys = std::move(keys), rowKeys = lastKeys_] {
                return self->patchList(list, fresh, keys, rowKeys.get());
            });
        co_return co_await patching;
    }

    // Keeps the keys of the new last list: those its patch kept up, else (for thousands of rows) made on a
    // pool thread from now on.
    void keepKeys(const QJsonArray& rows, std::optional<ListKeys::Keys> keys) {
        lastKeys_.reset();
        if (keyColumn_.isEmpty() || rows.size() < kLeastPatchedAway) return;
        if (keys) {
            lastKeys_ = std::make_shared<ListKeys>(std::move(*keys));
            return;
        }
        lastKeys_ = std::make_shared<ListKeys>(rows, keyColumn_);
        startInBackground([made = lastKeys_] { made->keys(); });
    }

    // `rowKeys`, when given, holds the keys of `list`'s rows (on a pool thread only); the patched list's are
    // then kept up beside it.
    std::optional<Patched> patchList(QJsonArray list, const QJsonArray& fresh, QStringList keys,
                                     ListKeys* rowKeys) const {
        bool changed = false;
        const bool full = query_.limit && list.size() >= *query_.limit;
        std::optional<ListKeys::Keys> listed;
        if (rowKeys) listed = rowKeys->keys();
        const auto keyAt = [&](qsizetype i) {
            return listed ? listed->at(i) : rowKeyText(std::as_const(list)[i].toObject().value(keyColumn_));
        };
        // A row whose order values did not change is where they place it: found without a look at each row.
        const auto position = [&](const QString& key, const QJsonObject& row) -> qsizetype {
            if (!row.isEmpty())
                if (const std::optional<qsizetype> at = placeOf(list, row, true);
                    at && *at < list.size() && keyAt(*at) == key)
                    return *at;
            if (listed) return listed->indexOf(std::optional<QString>(key));
            for (qsizetype i = 0; i < list.size(); ++i)
                if (keyAt(i) == key) return i;
            return -1;
        };
        const auto removeAt = [&](qsizetype at) {
            list.removeAt(at);
            if (listed) listed->removeAt(at);
        };
        QList<QJsonObject> moved;
        for (const QJsonValue& value : fresh) {
            const QJsonObject row = value.toObject();
            const std::optional<QString> key = rowKeyText(row.value(keyColumn_));
            if (!key || !keys.contains(*key)) return std::nullopt;
            keys.removeAll(*key);
            const qsizetype at = position(*key, row);
            if (at < 0) {
                // A row came into the list: placed as a moved row is, unless a limit may push another out.
                if (query_.limit) return std::nullopt;
                moved.append(row);
                continue;
            }
            const QJsonObject old = list[at].toObject();
            if (!hasOrderValues(old) || !hasOrderValues(row)) return std::nullopt;
            if (sameOrderValues(old, row)) {
                // An unchanged row keeps the data it shares with the last list.
                if (old != row) {
                    list[at] = row;
                    changed = true;
                }
            } else {
                removeAt(at);
                moved.append(row);
            }
        }
        // Rows no longer in the list's filter leave it; with a full limit others would come in.
        for (const QString& key : std::as_const(keys)) {
            const qsizetype at = position(key, QJsonObject());
            if (at < 0) continue;
            if (full) return std::nullopt;
            removeAt(at);
            changed = true;
        }
        for (const QJsonObject& row : std::as_const(moved)) {
            const std::optional<qsizetype> at = placeOf(list, row);
            // Past the last row of a full list, rows not read may come first.
            if (!at || (full && *at == list.size())) return std::nullopt;
            list.insert(*at, row);
            if (listed) listed->insert(*at, rowKeyText(row.value(keyColumn_)));
            changed = true;
        }
        return Patched{std::move(list), changed, std::move(listed)};
    }

    bool hasOrderValues(const QJsonObject& row) const {
        for (const OrderTerm& term : query_.order)
            if (!row.contains(term.column)) return false;
        return true;
    }

    bool sameOrderValues(const QJsonObject& a, const QJsonObject& b) const {
        for (const OrderTerm& term : query_.order)
            if (a.value(term.column) != b.value(term.column)) return false;
        return true;
    }

    // Whether `a` comes strictly before `b` in the list's order: -1 before, 1 after, none when they are
    // equal or not comparable here (see compareOrderValues: most text orders by the backend's collation).
    // A list ordered down to a unique column (`id` last) has a place for every row.
    std::optional<int> compare(const QJsonObject& a, const QJsonObject& b) const {
        for (const OrderTerm& term : query_.order) {
            const std::optional<int> order = compareOrderValues(a.value(term.column), b.value(term.column));
            if (!order) return std::nullopt;
            if (*order == 0) continue;
            return (*order < 0) == term.ascending ? -1 : 1;
        }
        return std::nullopt;
    }

    // Where `row` goes in the ordered `list`: between a row strictly before it and one strictly after. With
    // `itself`, the row may be in the list already: the place of a row of the same order values (the same
    // row, when the order ends in a unique column) is its own.
    std::optional<qsizetype> placeOf(const QJsonArray& list, const QJsonObject& row,
                                     bool itself = false) const {
        qsizetype low = 0;
        qsizetype high = list.size();
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            const QJsonObject other = list[middle].toObject();
            if (itself && sameOrderValues(other, row)) return middle;
            const std::optional<int> order = compare(other, row);
            if (!order) return std::nullopt;
            if (*order < 0)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    std::shared_ptr<Transport> transport_;
    Query query_;
    std::optional<RowFilter> filter_;       // an equality all the stream's rows satisfy
    QString keyColumn_;                     // the one key column, when the list may be patched by rows
    TableWatch::Reader* reader_ = nullptr;  // subscription_, when it keeps the written rows
    QStringList watched_;                   // tables heard in place of the queried one
    std::vector<std::unique_ptr<ChangeSubscription>> subscriptions_;
    std::weak_ptr<detail::StreamCore> core_;
    std::unique_ptr<ChangeSubscription> subscription_;
    quint64 generation_ = 0;
    bool reading_ = false;
    bool changedMeanwhile_ = false;
    std::optional<QJsonArray> last_;  // what listeners last got, to skip writes that left the list as it was
    std::shared_ptr<ListKeys> lastKeys_;  // the keys of its rows, for a list of thousands with a key column
};

// The column a list may be patched by: its one key, when the list is ordered by plain columns (rows of
// an unordered list come as the backend finds them, which a write may change).
QString patchKey(const Query& query, const QStringList& primaryKey) {
    if (primaryKey.size() != 1 || query.order.isEmpty()) return {};
    for (const OrderTerm& term : query.order) {
        if (!term.referencedTable.isEmpty() || term.column.contains(u'.') ||
            term.column.contains(QLatin1String("->")))
            return {};
    }
    return primaryKey.first();
}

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
                                                    patchKey(query_, primaryKey_), watched_, core);
    core->onListen = [state] { state->start(); };
    core->onCancel = [state] { state->stop(); };
    return Stream<QJsonArray>(core);
}

}  // namespace norv::backend
