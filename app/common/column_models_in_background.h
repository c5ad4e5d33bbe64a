#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMutex>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/async/background.h"
#include "platform/backend/embedded/embedded_transport.h"

namespace app {

// The models of a select's rows read from their column values on the pool, a piece at a time while the
// backend's thread steps on to the next (see EmbeddedTransport::selectColumnPieces): a long list is read
// into models in about the time its statement takes. Pieces are read one after another, by one pool thread
// at a time: reading a time looks at the local zone under the C library's lock, for which threads side by
// side only queue. The pieces in order, each its rows' models in order; none when the backend cannot give
// the query as column values, and execute() is to answer it. `read` is called on a pool thread with
// (piece, row) and must touch nothing else; the first failure is thrown once every piece has been read.
template <class Model>
QCoro::Task<std::optional<std::vector<QList<Model>>>> columnModelsInBackground(
    norv::backend::EmbeddedTransport& transport, norv::backend::Query query,
    std::function<Model(const norv::backend::ColumnRows&, qsizetype)> read, qsizetype rowsPerPiece) {
    // Written by the backend's thread (a piece handed on) and the pool's (pieces read).
    struct Pieces {
        QMutex mutex;
        std::vector<norv::backend::ColumnRows> waiting;  // handed on, not yet taken by the reader
        std::vector<QList<Model>> models;                // of the pieces read, in order
        std::exception_ptr failure;
        bool reading = false;            // a pool thread is reading pieces
        std::function<void()> whenRead;  // resumes the coroutine once every piece handed on is read
    };
    const auto pieces = std::make_shared<Pieces>();
    // Reads waiting pieces until none is left.
    const auto readWaiting = [pieces, read] {
        for (;;) {
            std::vector<norv::backend::ColumnRows> taken;
            std::function<void()> resume;
            {
                QMutexLocker lock(&pieces->mutex);
                taken.swap(pieces->waiting);
                if (taken.empty()) {
                    pieces->reading = false;
                    resume = std::exchange(pieces->whenRead, {});
                }
            }
            if (taken.empty()) {
                if (resume) resume();
                return;
            }
            for (const norv::backend::ColumnRows& piece : taken) {
                QList<Model> models;
                std::exception_ptr failure;
                try {
                    models.reserve(piece.size());
                    for (qsizetype row = 0; row < piece.size(); ++row) models.append(read(piece, row));
                } catch (...) {
                    failure = std::current_exception();
                }
                QMutexLocker lock(&pieces->mutex);
                pieces->models.push_back(std::move(models));
                if (failure && !pieces->failure) pieces->failure = failure;
            }
        }
    };
    auto stepping = transport.selectColumnPieces(std::move(query), rowsPerPiece,
                                                 [pieces, readWaiting](norv::backend::ColumnRows piece) {
                                                     bool start = false;
                                                     {
                                                         QMutexLocker lock(&pieces->mutex);
                                                         pieces->waiting.push_back(std::move(piece));
                                                         start = !std::exchange(pieces->reading, true);
                                                     }
                                                     if (start) norv::startInBackground(readWaiting);
                                                 });
    if (!co_await stepping) co_return std::nullopt;
    // Every piece has been handed on by now; the reader resumes this once it has read the last.
    auto reading = norv::awaitJobCalled([pieces](auto job) {
        std::function<void()> resume = std::move(job);
        QMutexLocker lock(&pieces->mutex);
        if (pieces->reading) {
            pieces->whenRead = std::move(resume);
            return;
        }
        lock.unlock();
        resume();
    });
    co_await reading;
    if (pieces->failure) std::rethrow_exception(pieces->failure);
    co_return std::move(pieces->models);
}

}  // namespace app
