#include "platform/backend/table_watch.h"

#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSet>
#include <unordered_map>
#include <utility>

namespace norv::backend {

namespace {

// Keys under which a written value and an eq operand meet when the engine may find them equal. Without
// the column's type an operand gets every key it could stand for, and text is compared ignoring case and
// dashes (as uuids are): a value may meet an operand it does not equal, never miss one it does.
QString folded(const QString& text) {
    QString key = text.toLower();
    key.remove(u'-');
    return u's' + key;
}

QString numberKey(double number) {
    return u'n' + QString::number(number, 'g', 17);
}

QStringList operandKeys(const QString& text) {
    QStringList keys{folded(text)};
    const QString trimmed = text.trimmed();
    bool number = false;
    const double value = trimmed.toDouble(&number);
    if (number) keys.append(numberKey(value));
    static const QStringList yes = {QStringLiteral("t"),   QStringLiteral("true"), QStringLiteral("y"),
                                    QStringLiteral("yes"), QStringLiteral("on"),   QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("f"),  QStringLiteral("false"), QStringLiteral("n"),
                                   QStringLiteral("no"), QStringLiteral("off"),   QStringLiteral("0")};
    const QString lower = trimmed.toLower();
    if (yes.contains(lower)) keys.append(QStringLiteral("b1"));
    if (no.contains(lower)) keys.append(QStringLiteral("b0"));
    return keys;
}

// The key of a written value; empty for null, which equals no operand; nothing when it cannot be judged.
std::optional<QString> valueKey(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
            return QString();
        case QJsonValue::String:
            return folded(value.toString());
        case QJsonValue::Double:
            return numberKey(value.toDouble());
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("b1") : QStringLiteral("b0");
        default:
            return std::nullopt;
    }
}

struct WatchKey {
    const Transport* transport;
    QString table;
    bool operator==(const WatchKey&) const = default;
};

struct WatchKeyHash {
    size_t operator()(const WatchKey& key) const noexcept {
        return qHash(key.table, size_t(quintptr(key.transport)));
    }
};

// The watches of this thread: their notices are delivered here.
std::unordered_map<WatchKey, std::weak_ptr<TableWatch>, WatchKeyHash>& watches() {
    thread_local std::unordered_map<WatchKey, std::weak_ptr<TableWatch>, WatchKeyHash> map;
    return map;
}

}  // namespace

std::optional<QString> rowKeyText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        constexpr double kExact = 9007199254740992.0;  // 2^53: every whole double below is exact
        if (number > -kExact && number < kExact && number == double(qint64(number)))
            return QString::number(qint64(number));
    }
    return std::nullopt;
}

// What the transport's thread reads to pick the readers of a notice.
struct TableWatch::Index {
    QMutex mutex;
    // column -> operand key -> readers
    QHash<QString, QHash<QString, QSet<quint64>>> byKey;
    QHash<quint64, std::pair<QString, QStringList>> filters;  // reader -> column and keys
    QSet<quint64> everyRow;                                   // readers without a filter
    QSet<quint64> pending;                                    // readers to call on the watch's thread
    QHash<quint64, QString> keyColumns;                       // readers that keep their written rows
    QHash<quint64, RowChanges> kept;                          // their rows written since the last take
    bool posted = false;

    void addColumn(const QString& column, QSet<quint64>& woken) {
        for (const QSet<quint64>& readers : std::as_const(byKey[column])) woken.unite(readers);
    }

    void addImage(const QJsonObject& values, QSet<quint64>& woken) {
        for (auto column = byKey.cbegin(); column != byKey.cend(); ++column) {
            const auto found = values.constFind(column.key());
            const std::optional<QString> key =
                found == values.constEnd() ? std::nullopt : valueKey(found.value());
            if (!key) {
                addColumn(column.key(), woken);
                continue;
            }
            const auto readers = column->constFind(*key);
            if (readers != column->cend()) woken.unite(*readers);
        }
    }

    // Whether `keyColumn`'s values in the images name exactly the written rows, none of them changed.
    static bool keysNamed(const RowChanges& changes, const QString& keyColumn) {
        if (changes.everything || !changes.imagesKnown) return false;
        QSet<QString> named;
        for (const RowImage& image : changes.images) {
            if (!image.after) continue;
            const std::optional<QString> after = rowKeyText(image.after->value(keyColumn));
            if (!after) return false;
            if (image.before && rowKeyText(image.before->value(keyColumn)) != after) return false;
            named.insert(*after);
        }
        return named == QSet<QString>(changes.keys.cbegin(), changes.keys.cend());
    }

    void keep(const QSet<quint64>& woken, const RowChanges& changes) {
        QHash<QString, bool> named;  // per key column
        for (quint64 id : woken) {
            const auto column = keyColumns.constFind(id);
            if (column == keyColumns.cend()) continue;
            RowChanges& rows = kept[id];
            if (rows.everything) continue;
            auto known = named.constFind(*column);
            if (known == named.cend()) known = named.insert(*column, keysNamed(changes, *column));
            if (!*known) {
                rows = RowChanges{};
                rows.everything = true;
                continue;
            }
            rows.deleted = rows.deleted || changes.deleted;
            rows.keys += changes.keys;
        }
    }

    // On the transport's thread; true when the watch's thread must be woken.
    bool notice(const RowChanges& changes) {
        QMutexLocker lock(&mutex);
        QSet<quint64> woken = everyRow;
        if (changes.everything || !changes.imagesKnown) {
            for (auto it = filters.cbegin(); it != filters.cend(); ++it) woken.insert(it.key());
        } else {
            for (const RowImage& image : changes.images) {
                if (image.before) addImage(*image.before, woken);
                if (image.after) addImage(*image.after, woken);
            }
        }
        if (!keyColumns.isEmpty()) keep(woken, changes);
        pending.unite(woken);
        if (pending.isEmpty() || posted) return false;
        posted = true;
        return true;
    }
};

TableWatch::Reader::~Reader() {
    watch_->remove(id_);
}

RowChanges TableWatch::Reader::takeChanges() {
    QMutexLocker lock(&watch_->index_->mutex);
    RowChanges rows = watch_->index_->kept.take(id_);
    rows.keys.removeDuplicates();
    return rows;
}

std::shared_ptr<TableWatch> TableWatch::of(const std::shared_ptr<Transport>& transport,
                                           const QString& table) {
    auto& map = watches();
    const WatchKey key{transport.get(), table};
    if (auto found = map.find(key); found != map.end()) {
        if (auto watch = found->second.lock()) return watch;
    }
    auto watch = std::make_shared<TableWatch>(transport, table);
    if (!watch->subscribe()) return nullptr;
    map[key] = watch;
    return watch;
}

TableWatch::TableWatch(std::shared_ptr<Transport> transport, QString table)
    : transport_(std::move(transport)),
      table_(std::move(table)),
      index_(std::make_shared<Index>()),
      context_(new QObject) {}

TableWatch::~TableWatch() {
    subscription_.reset();  // no notice arrives after this
    delete context_;        // drops deliveries already queued
    auto& map = watches();
    const auto found = map.find(WatchKey{transport_.get(), table_});
    if (found != map.end() && found->second.expired()) map.erase(found);
}

bool TableWatch::subscribe() {
    std::weak_ptr<Index> weakIndex = index_;
    QObject* context = context_;
    std::weak_ptr<TableWatch> weakWatch = weak_from_this();
    auto next = transport_->subscribeRows(table_, columns_,
                                          [weakIndex, context, weakWatch](const RowChanges& changes) {
                                              const auto index = weakIndex.lock();
                                              if (!index || !index->notice(changes)) return;
                                              QMetaObject::invokeMethod(
                                                  context,
                                                  [weakWatch] {
                                                      if (auto watch = weakWatch.lock()) watch->deliver();
                                                  },
                                                  Qt::QueuedConnection);
                                          });
    if (!next) return false;
    // The new subscription is in place before the old one goes, so no write falls between them.
    subscription_ = std::move(next);
    return true;
}

std::unique_ptr<TableWatch::Reader> TableWatch::add(const std::optional<RowFilter>& filter,
                                                    std::function<void()> onChange,
                                                    const QString& keyColumn) {
    const quint64 id = nextId_++;
    callbacks_.insert(id, std::move(onChange));
    {
        QMutexLocker lock(&index_->mutex);
        if (filter) {
            const QStringList keys = operandKeys(filter->value);
            auto& column = index_->byKey[filter->column];
            for (const QString& key : keys) column[key].insert(id);
            index_->filters.insert(id, {filter->column, keys});
        } else {
            index_->everyRow.insert(id);
        }
        if (!keyColumn.isEmpty()) index_->keyColumns.insert(id, keyColumn);
    }
    // A column not watched yet needs images of it; the transport's lock is not taken under the index's.
    bool newColumn = false;
    for (const QString& column : {filter ? filter->column : QString(), keyColumn}) {
        if (column.isEmpty() || columns_.contains(column)) continue;
        columns_.append(column);
        newColumn = true;
    }
    if (newColumn) subscribe();
    return std::make_unique<Reader>(shared_from_this(), id);
}

void TableWatch::remove(quint64 id) {
    callbacks_.remove(id);
    QMutexLocker lock(&index_->mutex);
    index_->everyRow.remove(id);
    index_->pending.remove(id);
    index_->keyColumns.remove(id);
    index_->kept.remove(id);
    const auto found = index_->filters.constFind(id);
    if (found == index_->filters.cend()) return;
    const auto& [column, keys] = *found;
    auto& byKey = index_->byKey[column];
    for (const QString& key : keys) {
        auto readers = byKey.find(key);
        if (readers == byKey.end()) continue;
        readers->remove(id);
        if (readers->isEmpty()) byKey.erase(readers);
    }
    index_->filters.erase(found);
}

void TableWatch::deliver() {
    QSet<quint64> ids;
    {
        QMutexLocker lock(&index_->mutex);
        ids.swap(index_->pending);
        index_->posted = false;
    }
    for (quint64 id : std::as_const(ids)) {
        // A copy: the callback may end its own reader, or others.
        const auto found = callbacks_.constFind(id);
        if (found == callbacks_.cend()) continue;
        const std::function<void()> callback = *found;
        callback();
    }
}

}  // namespace norv::backend
