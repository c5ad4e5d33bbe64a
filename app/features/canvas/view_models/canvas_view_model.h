#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/authentication/models/unit.h"
#include "app/features/canvas/models/canvas_model.h"
#include "platform/state/state.h"

namespace app {

class AuthenticationRepository;
class CanvasRepository;

// Creates, updates and deletes canvases for the signed-in user. Its state carries no value and the
// operations never change it.
class CanvasViewModel : public norv::AsyncNotifier<Unit> {
public:
    QCoro::Task<Unit> build() override;

    // Saves a copy owned by the signed-in user; the new id, or none when the save failed. Throws
    // norv::MessageError before any request when nobody is signed in.
    QCoro::Task<std::optional<QString>> createCanvas(CanvasModel canvas);
    // Saves a copy stamped now; the id, or none when the save failed.
    QCoro::Task<std::optional<QString>> updateCanvas(CanvasModel canvas);
    // Deletes the signed-in user's canvas; throws norv::MessageError when nobody is signed in, and the
    // backend's error when the delete failed.
    QCoro::Task<void> deleteCanvas(QString id);

private:
    void takeRepositories();
    QString signedInUserId() const;

    std::shared_ptr<CanvasRepository> _canvasRepository;
    std::shared_ptr<AuthenticationRepository> _authenticationRepository;
};

// The one CanvasViewModel of the process.
extern const norv::AsyncNotifierProvider<CanvasViewModel> canvasProvider;

}  // namespace app
