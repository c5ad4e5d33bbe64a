#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/async/background.h"
#include "platform/state/stream.h"

namespace app {

// Reads a list of items on the pool's threads, in slices side by side, and answers them in order. Reading
// a backend row's times looks at the local zone, which takes microseconds each: a list of thousands must
// neither hold the GUI thread nor wait for one thread alone. `read` is called on pool threads with (items,
// index) and must touch nothing else; the first failure is thrown once every slice has ended. Slices hold
// at least `leastPerSlice` items: short enough to share out, long enough that handing one over costs little
// beside its work (items read in a microsecond or two want long slices).
template <class Model, class Items>
QCoro::Task<QList<Model>> readInBackground(Items items, std::function<Model(const Items&, qsizetype)> read,
                                           qsizetype leastPerSlice = 64) {
    const qsizetype count = items.size();
    if (count == 0) co_return QList<Model>();
    const qsizetype threads = std::max(1, norv::backgroundPool().maxThreadCount());
    const qsizetype slices = std::clamp<qsizetype>(count / std::max<qsizetype>(1, leastPerSlice), 1, threads);
    std::vector<QCoro::Task<QList<Model>>> reading;
    reading.reserve(size_t(slices));
    for (qsizetype s = 0; s < slices; ++s) {
        const qsizetype begin = count * s / slices;
        const qsizetype end = count * (s + 1) / slices;
        reading.push_back(norv::runInBackground([items, read, begin, end] {
            QList<Model> part;
            part.reserve(end - begin);
            for (qsizetype i = begin; i < end; ++i) part.append(read(items, i));
            return part;
        }));
    }
    std::vector<QList<Model>> parts;
    parts.reserve(size_t(slices));
    std::exception_ptr failure;
    for (auto& slice : reading) {
        try {
            parts.push_back(co_await slice);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) {
        norv::releaseInBackground(std::move(parts));
        std::rethrow_exception(failure);
    }
    if (parts.size() == 1) co_return std::move(parts.front());
    // Joined on the pool: moving thousands of models takes this thread a frame or more, and the lists let go
    // of are freed there.
    auto joining = norv::runInBackground([parts = std::move(parts), count]() mutable {
        QList<Model> models;
        models.reserve(count);
        for (QList<Model>& part : parts) {
            QList<Model> taken = std::exchange(part, QList<Model>());
            for (Model& model : taken) models.append(std::move(model));
        }
        return models;
    });
    co_return co_await joining;
}

// The models of backend rows, Model::fromJson of each in order (an item that is no object reads as an empty
// row), read as above.
template <class Model>
QCoro::Task<QList<Model>> rowsToModelsInBackground(QJsonArray rows, qsizetype leastPerSlice = 64) {
    return readInBackground<Model, QJsonArray>(
        std::move(rows),
        [](const QJsonArray& list, qsizetype i) { return Model::fromJson(list.at(i).toObject()); },
        leastPerSlice);
}

namespace detail {

// The last list of a stream with its models, for the next list to reuse what did not change.
template <class Model>
struct KeptModels {
    QJsonArray rows;
    QList<Model> models;
};

// For each row of `rows`, the index of the kept row it equals, or -1 when it must be read. Rows are first
// matched in order (a list in which a few rows changed in place costs a look at each). A row that came in
// before the expected one, or a kept row that left, is seen by a look one row ahead; a few rows out of
// place are read again (a row moved by a write has mostly changed), and only past those are rows looked up
// by their key, through an index of the kept rows made at that first need: for thousands of rows it costs
// more than reading a few.
template <class Model>
QList<qsizetype> matchKeptRows(const KeptModels<Model>& kept, const QJsonArray& rows,
                               const QString& keyColumn) {
    constexpr int kMostReadOutOfPlace = 8;
    QList<qsizetype> from(rows.size(), -1);
    if (kept.rows.isEmpty()) return from;
    std::optional<QHash<QString, qsizetype>> byKey;
    int outOfPlace = 0;
    qsizetype next = 0;  // the kept row expected next
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        if (next < kept.rows.size()) {
            const QJsonObject expected = kept.rows.at(next).toObject();
            if (expected == row) {
                from[i] = next++;
                continue;
            }
            const QJsonValue key = row.value(keyColumn);
            if (!key.isUndefined() && expected.value(keyColumn) == key) {
                ++next;  // the same row, changed
                continue;
            }
            // The expected row left the list here.
            if (next + 1 < kept.rows.size() && kept.rows.at(next + 1).toObject() == row) {
                from[i] = next + 1;
                next += 2;
                continue;
            }
        }
        if (!byKey && outOfPlace < kMostReadOutOfPlace) {
            ++outOfPlace;
            continue;  // read again; the expected row stays expected
        }
        if (!byKey) {
            byKey.emplace();
            byKey->reserve(kept.rows.size());
            for (qsizetype k = 0; k < kept.rows.size(); ++k) {
                const QString key = kept.rows.at(k).toObject().value(keyColumn).toString();
                if (!key.isEmpty()) byKey->insert(key, k);
            }
        }
        const QString key = row.value(keyColumn).toString();
        const qsizetype at = key.isEmpty() ? -1 : byKey->value(key, -1);
        if (at < 0) continue;
        next = at + 1;
        if (kept.rows.at(at).toObject() == row) from[i] = at;
    }
    return from;
}

// The models of `rows`, reusing the kept ones of unchanged rows and reading the others in slices side by
// side; what was read becomes the kept list. Its steps run on pool threads, one list at a time.
template <class Model>
QCoro::Task<QList<Model>> readKeepingModels(std::shared_ptr<KeptModels<Model>> kept, QJsonArray rows,
                                            QString keyColumn) {
    auto matching = norv::runInBackground(
        [kept, rows, keyColumn] { return matchKeptRows<Model>(*kept, rows, keyColumn); });
    const QList<qsizetype> from = co_await matching;
    QList<qsizetype> unread;
    for (qsizetype i = 0; i < from.size(); ++i)
        if (from[i] < 0) unread.append(i);
    auto reading =
        readInBackground<Model, QList<qsizetype>>(unread, [rows](const QList<qsizetype>& at, qsizetype i) {
            return Model::fromJson(rows.at(at[i]).toObject());
        });
    QList<Model> read = co_await reading;
    auto assembling = norv::runInBackground([kept, rows, from, read = std::move(read)]() mutable {
        QList<Model> models;
        models.reserve(from.size());
        qsizetype next = 0;
        for (const qsizetype at : from)
            models.append(at >= 0 ? kept->models.at(at) : std::as_const(read).at(next++));
        // The lists let go of here are freed on this thread.
        *kept = KeptModels<Model>{rows, models};
        read = QList<Model>();
        return models;
    });
    co_return co_await assembling;
}

// Where the reading of a stream's lists stands.
template <class Model>
struct ModelReading {
    std::shared_ptr<KeptModels<Model>> kept = std::make_shared<KeptModels<Model>>();
    std::optional<QJsonArray> waiting;  // the newest list not read yet
    bool running = false;
    bool closed = false;
};

// Reads the waiting lists in turn and hands each to the target, while there is one.
template <class Model>
QCoro::Task<void> readWaitingModels(std::weak_ptr<norv::detail::StreamCore> weakTarget,
                                    std::shared_ptr<ModelReading<Model>> state, QString keyColumn) {
    state->running = true;
    while (state->waiting) {
        QJsonArray list = *std::exchange(state->waiting, std::nullopt);
        std::optional<QList<Model>> models;
        std::exception_ptr failure;
        try {
            auto converting = readKeepingModels<Model>(state->kept, std::move(list), keyColumn);
            models = co_await converting;
        } catch (...) {
            failure = std::current_exception();
            // The kept list may be half replaced: the next list is read whole.
            state->kept = std::make_shared<KeptModels<Model>>();
        }
        const auto target = weakTarget.lock();
        if (!target) co_return;
        if (failure)
            target->addError(failure);
        else
            norv::detail::emitData<QList<Model>>(*target, std::move(*models));
    }
    state->running = false;
    if (state->closed)
        if (const auto target = weakTarget.lock()) target->close();
}

}  // namespace detail

// The models of every list of the table stream `rows` (Model::fromJson of each row, as convertRows), read
// away from the GUI thread: a list of thousands of rows must not hold the window. Each row's model is kept
// by its `keyColumn` and reused while the row is unchanged, so a list in which a few rows changed reads
// only those; the lists emitted share their unchanged models with the ones before. Lists are read one at a
// time and in order; each holds every row, so of those that arrive while one is read only the newest is
// read next. A row that cannot be read makes that list an error.
template <class Model>
norv::Stream<QList<Model>> rowModelsInBackground(norv::Stream<QJsonArray> rows, QString keyColumn) {
    auto mapped = std::make_shared<norv::detail::StreamCore>();
    auto upstream = std::make_shared<norv::StreamSubscription>();
    std::weak_ptr<norv::detail::StreamCore> weakMapped = mapped;
    mapped->onListen = [rows, upstream, weakMapped, keyColumn] {
        auto reading = std::make_shared<detail::ModelReading<Model>>();
        *upstream = rows.listen(
            [weakMapped, reading, keyColumn](const QJsonArray& list) {
                reading->waiting = list;
                if (!reading->running) {
                    auto started = detail::readWaitingModels<Model>(weakMapped, reading, keyColumn);
                }
            },
            [weakMapped](std::exception_ptr error) {
                if (auto target = weakMapped.lock()) target->addError(std::move(error));
            },
            [weakMapped, reading] {
                reading->closed = true;
                if (reading->running) return;
                if (auto target = weakMapped.lock()) target->close();
            });
    };
    mapped->onCancel = [upstream] { upstream->cancel(); };
    return norv::Stream<QList<Model>>(std::move(mapped));
}

}  // namespace app
