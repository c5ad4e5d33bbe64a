#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "platform/backend/backend_client.h"
#include "platform/state/state.h"

namespace app {

// Reads and writes `canvases` over the backend client. Failures are printed and answered with the empty
// value (none, an empty list), except a failed delete, which is printed and passed on.
class CanvasRepository {
public:
    explicit CanvasRepository(norv::backend::BackendClient client);

    // Inserts a canvas without id (answering the backend's new id) or updates the creator's row with the
    // canvas's id (answering that id). None on failure, an empty creator, or an update that found no row
    // of the creator (gone, or somebody else's).
    QCoro::Task<std::optional<QString>> saveCanvas(CanvasModel canvas);
    // The user's canvases, newest first.
    QCoro::Task<QList<CanvasModel>> fetchMyCanvases(QString userId);
    // The user's canvases and everybody's shared ones, newest first.
    QCoro::Task<QList<CanvasModel>> fetchAllAccessibleCanvases(QString userId);
    // None when no readable row has the id.
    QCoro::Task<std::optional<CanvasModel>> getCanvas(QString id);
    // The readable canvases among `ids` in one request, in the order of `ids` (each once); an id that
    // names nothing readable is left out. No ids: no request. A failed request is printed and passed on.
    QCoro::Task<QList<CanvasModel>> getCanvases(QStringList ids);
    // Removes the row when the user created it (no such row is no failure); a failed request throws.
    QCoro::Task<void> deleteCanvas(QString id, QString userId);

private:
    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<CanvasRepository>> canvasRepositoryProvider;

}  // namespace app
