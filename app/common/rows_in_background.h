#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "platform/async/background.h"

namespace app {

// Reads a list of items on the pool's threads, in slices side by side, and answers them in order. Reading
// a backend row's times looks at the local zone, which takes microseconds each: a list of thousands must
// neither hold the GUI thread nor wait for one thread alone. `read` is called on pool threads with (items,
// index) and must touch nothing else; the first failure is thrown once every slice has ended.
template <class Model, class Items>
QCoro::Task<QList<Model>> readInBackground(Items items, std::function<Model(const Items&, qsizetype)> read) {
    // Slices short enough to share out, long enough that handing one over costs little beside its work.
    constexpr qsizetype kLeastPerSlice = 64;
    const qsizetype count = items.size();
    if (count == 0) co_return QList<Model>();
    const qsizetype threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype slices = std::clamp<qsizetype>(count / kLeastPerSlice, 1, threads);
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
    QList<Model> models;
    models.reserve(count);
    std::exception_ptr failure;
    for (auto& slice : reading) {
        try {
            // Moved one by one: appending the slice as a list would copy each model on this thread.
            QList<Model> part = co_await slice;
            for (Model& model : part) models.append(std::move(model));
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return models;
}

// The models of backend rows, Model::fromJson of each in order (an item that is no object reads as an empty
// row), read as above.
template <class Model>
QCoro::Task<QList<Model>> rowsToModelsInBackground(QJsonArray rows) {
    return readInBackground<Model, QJsonArray>(std::move(rows), [](const QJsonArray& list, qsizetype i) {
        return Model::fromJson(list.at(i).toObject());
    });
}

}  // namespace app
