/*
 * Runs each canvas operation as at most one request on the `canvases` table and turns the returned
 * rows into CanvasModel values. The methods share one shape: the request is awaited inside a try,
 * an exception is kept in `failure`, and it is printed after the handler. What follows differs:
 * saveCanvas and the fetch and single-read methods answer an empty value, while getCanvases and
 * deleteCanvas rethrow. Parameters are taken by value so that they live in the coroutine frame
 * across the awaits.
 */
#include "app/features/canvas/repo/canvas_repository.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kCanvases = QStringLiteral("canvases");
// Serves both as the column to filter on and as the key read from a returned row.
const QString kCanvasId = QStringLiteral("id");
const QString kCanvasCreatorId = QStringLiteral("creator_id");

}  // namespace

CanvasRepository::CanvasRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

QCoro::Task<std::optional<QString>> CanvasRepository::saveCanvas(CanvasModel canvas) {
    std::exception_ptr failure;
    try {
        // Thrown inside the try on purpose of the common path: an empty creator is printed and
        // answered with none like a failed request, and nothing is sent.
        if (canvas.creatorId.isEmpty())
            throw norv::MessageError(QStringLiteral("Creator ID cannot be empty"));
        // The id alone decides between insert and update. For an insert toJson leaves the id out,
        // so the row is selected back to learn which one the backend gave it.
        if (!canvas.id) {
            auto inserting = client_.from(kCanvases).insert(canvas.toJson()).select().single().execute();
            const QJsonValue row = co_await inserting;
            const QJsonValue id = row.toObject().value(kCanvasId);
            if (!id.isString()) throw norv::MessageError(QStringLiteral("the inserted row has no id"));
            co_return id.toString();
        }
        // Both filters must match, the id and the creator. Selecting the id back makes the changed
        // rows visible: an empty array means that nothing matched.
        auto updating = client_.from(kCanvases)
                            .update(canvas.toJson())
                            .eq(kCanvasId, *canvas.id)
                            .eq(kCanvasCreatorId, canvas.creatorId)
                            .select(kCanvasId)
                            .execute();
        // A canvas that is gone, or is somebody else's, was not saved: its caller must not think it was.
        if ((co_await updating).toArray().isEmpty())
            throw norv::MessageError(QStringLiteral("no canvas ") + *canvas.id +
                                     QStringLiteral(" of this creator"));
        co_return canvas.id;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error saving canvas: "), failure);
    co_return std::nullopt;
}

QCoro::Task<QList<CanvasModel>> CanvasRepository::fetchMyCanvases(QString userId) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kCanvases)
                           .select()
                           .eq(kCanvasCreatorId, userId)
                           .order(QStringLiteral("created_at"), {.ascending = false})
                           .execute();
        co_return rowsToModels<CanvasModel>((co_await reading).toArray());
    } catch (...) {
        failure = std::current_exception();
    }
    // The caller cannot tell a failed request from a user without canvases, as both give an empty
    // list; only the printed line differs.
    printFailure(QStringLiteral("Error fetching canvases: "), failure);
    co_return QList<CanvasModel>();
}

QCoro::Task<QList<CanvasModel>> CanvasRepository::fetchAllAccessibleCanvases(QString userId) {
    std::exception_ptr failure;
    try {
        // The user id is a backend account id (a uuid), so it needs no quoting inside the or-filter.
        auto reading =
            client_.from(kCanvases)
                .select()
                .orFilter(QStringLiteral("creator_id.eq.") + userId + QStringLiteral(",is_shared.eq.true"))
                .order(QStringLiteral("created_at"), {.ascending = false})
                .execute();
        co_return rowsToModels<CanvasModel>((co_await reading).toArray());
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error fetching accessible canvases: "), failure);
    co_return QList<CanvasModel>();
}

QCoro::Task<std::optional<CanvasModel>> CanvasRepository::getCanvas(QString id) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kCanvases).select().eq(kCanvasId, id).single().execute();
        const QJsonValue row = co_await reading;
        // Decoding happens inside the try, so a row without a title ends as none, just like a
        // failed request.
        co_return CanvasModel::fromJson(row.toObject());
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error getting canvas: "), failure);
    co_return std::nullopt;
}

QCoro::Task<QList<CanvasModel>> CanvasRepository::getCanvases(QStringList ids) {
    // Keeps the first of each repeated id, so `b, a, b` becomes `b, a`. The loop that builds the
    // answer relies on this to list each canvas once.
    ids.removeDuplicates();
    if (ids.isEmpty()) co_return {};
    std::exception_ptr failure;
    // Rows are collected by id first because the request sets no order; the answer is then built
    // by walking `ids`.
    QHash<QString, CanvasModel> byId;
    try {
        QList<norv::backend::FilterValue> values;
        for (const QString& id : ids) values.append(id);
        auto reading = client_.from(kCanvases).select().inFilter(kCanvasId, values).execute();
        const QJsonValue rows = co_await reading;
        for (const QJsonValue& row : rows.toArray()) {
            // A row that does not read as a canvas is left out, as a single read would leave it.
            try {
                CanvasModel canvas = CanvasModel::fromJson(row.toObject());
                if (canvas.id) byId.insert(*canvas.id, std::move(canvas));
            } catch (const CanvasFormatError& error) {
                printLine(QStringLiteral("Error getting canvas: ") + QString::fromUtf8(error.what()));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Passing the error on keeps the two cases apart: an empty list means that no id named a
    // readable canvas, not that the request failed.
    if (failure) {
        printFailure(QStringLiteral("Error getting canvases: "), failure);
        std::rethrow_exception(failure);
    }
    QList<CanvasModel> canvases;
    for (const QString& id : ids)
        if (byId.contains(id)) canvases.append(byId.value(id));
    co_return canvases;
}

QCoro::Task<void> CanvasRepository::deleteCanvas(QString id, QString userId) {
    std::exception_ptr failure;
    try {
        // The creator filter limits the delete to the user's own row. Unlike saveCanvas, this does
        // not look at which rows matched, so an id that matches nothing ends normally.
        auto deleting =
            client_.from(kCanvases).remove().eq(kCanvasId, id).eq(kCanvasCreatorId, userId).execute();
        co_await deleting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    printFailure(QStringLiteral("Error deleting canvas: "), failure);
    // The caller keeps the canvas in its list and tells the user: a swallowed failure would look deleted.
    std::rethrow_exception(failure);
}

// The function takes nothing from its Ref, so the repository depends on no other provider.
const norv::Provider<std::shared_ptr<CanvasRepository>> canvasRepositoryProvider{
    [](norv::Ref&) { return std::make_shared<CanvasRepository>(norv::backend::BackendClient::instance()); },
    {.name = "canvasRepositoryProvider"}};

}  // namespace app
